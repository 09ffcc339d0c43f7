// A conversion as the job does it, on any bytes read as a WAV file: an encoding either leaves
// exactly the .ogg in the folder, decoding to the source's own frames, or leaves nothing.
#include "batch/ogg_encoder.h"
#include "batch/wav_reader.h"
#include "settings/config_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/wav_fixture.h"

#include <vorbis/vorbisfile.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each run must stay cheap: inputs past these sizes find nothing that smaller ones do not.
constexpr size_t MaxInputBytes = 64 * 1024;
constexpr uint32_t MaxFrames = 32768;

const std::string OggName = "sound.ogg";

// The decoded frames, or -1 when the file does not open, has another format, or has a hole.
int64_t DecodedFrames(const std::string& path, const PcmSound& source) {
    OggVorbis_File decoder;
    if (ov_fopen(path.c_str(), &decoder) != 0) {
        return -1;
    }
    const vorbis_info* info = ov_info(&decoder, -1);
    int64_t frames = -1;
    if (info != nullptr && info->channels == source.channels &&
        static_cast<uint32_t>(info->rate) == source.samplesPerSec &&
        ov_pcm_total(&decoder, -1) == source.frameCount) {
        frames = 0;
        char buffer[4096];
        int section = 0;
        long n;
        while ((n = ov_read(&decoder, buffer, sizeof buffer, 0, 2, 1, &section)) > 0) {
            frames += n / (2 * info->channels);
        }
        if (n < 0) {
            frames = -1;
        }
    }
    ov_clear(&decoder);
    return frames;
}

void CheckEncoding(const std::string& folder, PcmSound& sound, float quality) {
    const std::string oggPath = folder + "/" + OggName;
    const std::atomic<bool> stop{false};
    std::atomic<int32_t> percent{-1};
    const bool encoded = EncodeOggVorbis(oggPath, sound, quality, stop, percent);
    FUZZ_REQUIRE(percent.load() == 100);
    // Hidden names too: a temporary file left behind is a fault.
    const std::vector<std::string> left = fixture::ListFolder(folder);
    if (!encoded) {
        FUZZ_REQUIRE(left.empty());
        return;
    }
    FUZZ_REQUIRE(left == std::vector<std::string>{OggName});
    FUZZ_REQUIRE(sound.readPos == sound.byteCount);
    FUZZ_REQUIRE(DecodedFrames(oggPath, sound) == sound.frameCount);
    FUZZ_REQUIRE(std::remove(oggPath.c_str()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MaxInputBytes) {
        return 0;
    }
    PcmSound sound;
    if (!ReadWavFile(InputFilePath(data, size), sound)) {
        return 0;
    }
    if (sound.frameCount <= MaxFrames) {
        // Any of the qualities the Config dialog offers, chosen by the input.
        CheckEncoding(ScratchFolder(), sound, QualityTable[size % 10].value);
    }
    ReleasePcmSound(sound);
    return 0;
}
