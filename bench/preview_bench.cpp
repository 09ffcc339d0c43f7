// The benchmark's program for the preview: decodes one Ogg Vorbis file as the Play command
// does, or times the mixer filling output halves with every voice sounding.
//   preview_bench load-ogg OGG
//   preview_bench mix HALVES
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "preview/ogg_loader.h"
#include "preview/voice_mixer.h"

namespace {

int LoadOgg(const std::string& path) {
    PcmSound sound;
    if (!LoadOggFile(path, sound)) {
        std::fprintf(stderr, "preview_bench: %s: not loaded\n", path.c_str());
        return 1;
    }
    std::printf("frames %u\n", sound.frameCount);
    ReleasePcmSound(sound);
    return 0;
}

// 4 voices of 10 s each, started together, mixed into 100 ms halves of 16-bit stereo at
// 44.1 kHz as the stream thread does; prints the median time per half and its share of 100 ms.
int Mix(int halves) {
    constexpr int32_t voiceFrames = 441000;
    constexpr uint32_t halfBytes = 4410 * 4;
    std::vector<int16_t> samples(static_cast<size_t>(voiceFrames) * 2);
    uint32_t state = 1;
    for (int16_t& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<int16_t>(state >> 16);
    }
    if (!StartVoiceMixer(2, 44100, 16, 4)) {
        return 1;
    }
    std::vector<uint8_t> half(halfBytes);
    std::vector<double> micros;
    for (int i = 0; i < halves; ++i) {
        if (i % 100 == 0) {
            for (int voice = 0; voice < 4; ++voice) {
                StopVoice(voiceIdCounter - voice, true);
            }
            for (int voice = 0; voice < 4; ++voice) {
                StartVoice(voiceFrames, samples.data());
            }
        }
        std::fill(half.begin(), half.end(), 0);
        auto start = std::chrono::steady_clock::now();
        MixIntoBuffer(half.data(), halfBytes);
        auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    ReleaseVoiceMixer();
    std::sort(micros.begin(), micros.end());
    double median = micros[micros.size() / 2];
    std::printf("mix_half_us %.1f share_of_100ms %.4f%%\n", median, median / 1000.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "load-ogg" && argc == 3) {
        return LoadOgg(argv[2]);
    }
    if (mode == "mix" && argc == 3) {
        return Mix(std::atoi(argv[2]));
    }
    std::fputs("usage: preview_bench load-ogg OGG | preview_bench mix HALVES\n", stderr);
    return 2;
}
