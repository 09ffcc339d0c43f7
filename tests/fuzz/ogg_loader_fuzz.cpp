// The preview's Ogg loader on any bytes: a loaded sound is 16-bit, one or two channels, its
// size matching its frames; converted to the voice format it has the frames its rate gives.
// Before the load every whole page found in the input gets its right checksum: libogg drops a
// page whose checksum is wrong, which nearly every mutation makes it, and the decoder behind it
// would see little but the committed files.
#include "preview/ogg_loader.h"
#include "preview/pcm_conversion.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr size_t PageHeaderBytes = 27;  // up to the segment count, which is its last byte
constexpr size_t ChecksumOffset = 22;

// Ogg's CRC-32: polynomial 0x04C11DB7, most significant bit first, no inversion.
uint32_t OggChecksum(const uint8_t* bytes, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

// The length of the whole page at offset, or 0 when there is none there.
size_t PageLength(const std::vector<uint8_t>& bytes, size_t offset) {
    if (bytes.size() - offset < PageHeaderBytes ||
        std::memcmp(bytes.data() + offset, "OggS", 4) != 0) {
        return 0;
    }
    const size_t segments = bytes[offset + PageHeaderBytes - 1];
    size_t length = PageHeaderBytes + segments;
    if (bytes.size() - offset < length) {
        return 0;
    }
    for (size_t i = 0; i < segments; ++i) {
        length += bytes[offset + PageHeaderBytes + i];
    }
    return bytes.size() - offset < length ? 0 : length;
}

std::vector<uint8_t> WithPageChecksums(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    size_t offset = 0;
    while (offset < bytes.size()) {
        const size_t length = PageLength(bytes, offset);
        if (length == 0) {
            ++offset;
            continue;
        }
        uint8_t* page = bytes.data() + offset;
        std::memset(page + ChecksumOffset, 0, 4);
        const uint32_t crc = OggChecksum(page, length);
        for (int i = 0; i < 4; ++i) {
            page[ChecksumOffset + i] = static_cast<uint8_t>(crc >> (8 * i));
        }
        offset += length;
    }
    return bytes;
}

constexpr uint32_t VoiceRate = 44100;
// Larger conversions cost more time than they find; refusals of sizes past the record's
// limits are checked at any size, since they are refused before any allocation.
constexpr uint64_t MaxConvertedBytes = uint64_t{32} << 20;

struct VoiceSize {
    uint64_t stereoBytes;  // after the channel step, still at the sound's rate
    uint64_t frames;
    uint64_t bytes;
};

// Stereo 16-bit is 4 bytes a frame; the rate step rounds the byte size up and then down to
// whole frames.
VoiceSize ConvertedSize(const PcmSound& sound) {
    const uint64_t stereoBytes = 4 * uint64_t{sound.frameCount};
    if (sound.samplesPerSec == VoiceRate) {
        return {stereoBytes, sound.frameCount, stereoBytes};
    }
    const uint64_t rate = sound.samplesPerSec;
    const uint64_t bytes = (stereoBytes * VoiceRate + rate - 1) / rate;
    return {stereoBytes, bytes / 4, bytes / 4 * 4};
}

// Every step's result must fit the record's 32-bit byte count, and the frames the mixer's
// signed count.
bool FitsSound(const VoiceSize& size) {
    constexpr uint64_t maxBytes = std::numeric_limits<uint32_t>::max();
    return size.stereoBytes <= maxBytes && size.bytes <= maxBytes &&
           size.frames <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
}

void CheckConversion(PcmSound& sound) {
    FUZZ_REQUIRE(sound.samplesPerSec > 0);  // libvorbis refuses a rate of 0
    const VoiceSize expected = ConvertedSize(sound);
    if (FitsSound(expected) && expected.bytes > MaxConvertedBytes) {
        return;
    }
    const bool converted = ConvertPcmSound(sound, 2, VoiceRate, 16);
    FUZZ_REQUIRE(converted == FitsSound(expected));
    if (!converted) {
        return;
    }
    FUZZ_REQUIRE(sound.data != nullptr);
    FUZZ_REQUIRE(sound.channels == 2);
    FUZZ_REQUIRE(sound.bitsPerSample == 16);
    FUZZ_REQUIRE(sound.samplesPerSec == VoiceRate);
    FUZZ_REQUIRE(sound.frameCount == expected.frames);
    FUZZ_REQUIRE(sound.byteCount == expected.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file = WithPageChecksums(data, size);
    PcmSound sound;
    if (!LoadOggFile(InputFilePath(file.data(), file.size()), sound)) {
        FUZZ_REQUIRE(sound.data == nullptr);
        return 0;
    }
    FUZZ_REQUIRE(sound.data != nullptr);
    FUZZ_REQUIRE(sound.channels == 1 || sound.channels == 2);
    FUZZ_REQUIRE(sound.bitsPerSample == 16);
    FUZZ_REQUIRE(uint64_t{sound.frameCount} * static_cast<uint64_t>(sound.channels) * 2 ==
                 sound.byteCount);
    FUZZ_REQUIRE(sound.readPos == 0);
    CheckConversion(sound);
    ReleasePcmSound(sound);
    return 0;
}
