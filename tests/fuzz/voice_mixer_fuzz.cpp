// The voice mixer driven by the input: an output format, then starts, stops, position queries
// and mixes of regions in any order. Mixed output stays within the clamps; voices report
// positions inside their sounds; a released voice is gone at once; an unplayable format never
// starts the mixer, which then leaves regions alone.
#include "preview/voice_mixer.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int32_t MaxVoiceFrames = 4096;
constexpr uint32_t MaxRegionFrames = 4096;

struct FuzzVoice {
    int32_t id;
    int32_t length;
    int16_t* samples;  // exactly length frames, so that a read past the end is caught
};

bool Playable(int32_t channels, int32_t rate, int32_t bits, int32_t count) {
    return (channels == 1 || channels == 2) && rate >= 1 && rate <= 44100 &&
           (bits == 8 || bits == 16) && count >= 1;
}

uint8_t* TakeRegion(InputBytes& input, uint32_t bytes) {
    uint8_t* region = static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 1));
    FUZZ_REQUIRE(region != nullptr);
    for (uint32_t i = 0; i < bytes; ++i) {
        region[i] = TakeU8(input);
    }
    return region;
}

void CheckClamped(const uint8_t* region, uint32_t bytes, int32_t bits) {
    if (bits == 8) {
        for (uint32_t i = 0; i < bytes; ++i) {
            FUZZ_REQUIRE(region[i] >= 1);
        }
        return;
    }
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        const int16_t sample = static_cast<int16_t>(region[i] | (region[i + 1] << 8));
        FUZZ_REQUIRE(sample >= -32766 && sample <= 32766);
    }
}

void StartOne(InputBytes& input, std::vector<FuzzVoice>& voices) {
    const int32_t length = TakeU16(input) % (MaxVoiceFrames + 1);
    const size_t bytes = 4 * static_cast<size_t>(length);
    int16_t* samples = static_cast<int16_t*>(std::malloc(bytes > 0 ? bytes : 1));
    FUZZ_REQUIRE(samples != nullptr);
    for (int32_t i = 0; i < 2 * length; ++i) {
        samples[i] = static_cast<int16_t>(TakeU16(input));
    }
    const int32_t id = StartVoice(length, samples);
    if (id == -1) {
        std::free(samples);
        return;
    }
    for (const FuzzVoice& voice : voices) {
        FUZZ_REQUIRE(voice.id != id);
    }
    voices.push_back({id, length, samples});
}

void StopOne(InputBytes& input, std::vector<FuzzVoice>& voices) {
    if (voices.empty()) {
        StopVoice(static_cast<int32_t>(TakeU16(input)), true);  // most likely no such voice
        return;
    }
    const uint8_t choice = TakeU8(input);
    const size_t index = (choice >> 1) % voices.size();
    const bool release = (choice & 1) != 0;
    StopVoice(voices[index].id, release);
    if (release) {
        FUZZ_REQUIRE(VoicePosition(voices[index].id) == -1);
        // Never read again once the stop returned.
        std::free(voices[index].samples);
        voices.erase(voices.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void CheckPosition(InputBytes& input, const std::vector<FuzzVoice>& voices) {
    if (voices.empty()) {
        return;
    }
    const FuzzVoice& voice = voices[TakeU8(input) % voices.size()];
    const int32_t position = VoicePosition(voice.id);
    // A voice of no frames sits at 0 until the next mix ends it.
    FUZZ_REQUIRE(position == -1 || (position >= 0 && position < std::max(voice.length, 1)));
}

void MixOne(InputBytes& input, int32_t channels, int32_t bits) {
    const uint32_t frames = TakeU16(input) % (MaxRegionFrames + 1);
    const uint32_t bytes = frames * static_cast<uint32_t>(channels * bits / 8);
    uint8_t* region = TakeRegion(input, bytes);
    MixIntoBuffer(region, bytes);
    CheckClamped(region, bytes, bits);
    std::free(region);
}

void CheckRefusedFormatLeavesRegionsAlone(InputBytes& input) {
    FUZZ_REQUIRE(StartVoice(1, nullptr) == -1);
    const uint32_t bytes = TakeU8(input);
    uint8_t* region = TakeRegion(input, bytes);
    const std::vector<uint8_t> before(region, region + bytes);
    MixIntoBuffer(region, bytes);
    FUZZ_REQUIRE(std::vector<uint8_t>(region, region + bytes) == before);
    std::free(region);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputBytes input{data, size};
    const int32_t channels = TakeU8(input) % 4;
    const int32_t rate = TakeU16(input);
    static const int32_t widths[] = {8, 16, 0, 24};
    const int32_t bits = widths[TakeU8(input) % 4];
    const int32_t count = TakeU8(input) % 9;
    // Ids then depend on the input alone, whatever ran before in this process.
    voiceIdCounter = 1;
    const bool started = StartVoiceMixer(channels, rate, bits, count);
    FUZZ_REQUIRE(started == Playable(channels, rate, bits, count));
    if (!started) {
        CheckRefusedFormatLeavesRegionsAlone(input);
        return 0;
    }
    std::vector<FuzzVoice> voices;
    while (HasMore(input)) {
        switch (TakeU8(input) % 4) {
            case 0: StartOne(input, voices); break;
            case 1: StopOne(input, voices); break;
            case 2: CheckPosition(input, voices); break;
            default: MixOne(input, channels, bits); break;
        }
    }
    ReleaseVoiceMixer();
    for (const FuzzVoice& voice : voices) {
        std::free(voice.samples);
    }
    return 0;
}
