// The Compare dialog's two waits. What its worker does between a quality chosen and B ready to
// be heard: the source, already in memory, encoded into memory at the quality, decoded and
// brought into the listening format; prints the seconds that took (the WAV file's read is not
// counted: the dialog holds the source before anything is chosen). And with "switch", the time
// from a key (a selection of the other side) to the frame the device plays being that
// selection's, on SDL's disk driver, which takes the ring in real time: KEYS keys at moments
// spread over the stream's halves; prints the median and the largest, in milliseconds.
//   quality_choice_bench WAV QUALITY
//   quality_choice_bench switch WAV [KEYS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "batch/ogg_encoder.h"
#include "batch/wav_reader.h"
#include "platform/sdl/sdl_sound.h"
#include "preview/ab_switch.h"
#include "preview/listening_sounds.h"
#include "preview/ogg_loader.h"

namespace {

using Clock = std::chrono::steady_clock;

// B at quality 0.1 against the source, each key the other side.
int TimeSwitches(const char* wavPath, int keys) {
    PcmSound wav;
    PcmSound a;
    PcmSound b;
    std::string reason;
    const std::atomic<bool> stop{false};
    std::atomic<int32_t> percent{0};
    std::vector<uint8_t> ogg;
    if (!ReadWavFile(wavPath, wav) || !LoadListeningSound(wavPath, a, reason) ||
        !EncodeOggVorbisToMemory(wav, 0.1f, stop, percent, ogg) || !LoadOggBytes(ogg, b) ||
        !BringToListeningFormat(b, reason)) {
        std::fprintf(stderr, "cannot load or encode %s %s\n", wavPath, reason.c_str());
        return 1;
    }
    ReleasePcmSound(wav);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    AbSwitch ab;
    if (!StartAbSwitch(ab, a, b, SideA, SdlSoundBackend())) {
        std::fprintf(stderr, "the disk driver's stream did not start\n");
        return 1;
    }
    std::vector<double> waits;
    int32_t side = SideA;
    for (int i = 0; i < keys; ++i) {
        // Keys land anywhere within a half: 0 to 23 ms apart from one half's start.
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + (i * 7) % 23));
        side = side == SideA ? SideB : SideA;
        const auto key = Clock::now();
        const int32_t serial = SelectAbSide(ab, side);
        while (AbHeardNow(ab).serial < serial) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - key).count());
    }
    StopAbSwitch(ab);
    ReleasePcmSound(a);
    ReleasePcmSound(b);
    std::sort(waits.begin(), waits.end());
    std::printf("%.1f %.1f\n", waits[waits.size() / 2], waits.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "switch") {
        return TimeSwitches(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 40);
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WAV QUALITY | %s switch WAV [KEYS]\n", argv[0], argv[0]);
        return 2;
    }
    PcmSound wav;
    if (!ReadWavFile(argv[1], wav)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const float quality = std::strtof(argv[2], nullptr);
    const auto start = Clock::now();
    const std::atomic<bool> stop{false};
    std::atomic<int32_t> percent{0};
    std::vector<uint8_t> ogg;
    PcmSound heard;
    std::string reason;
    const bool ready = EncodeOggVorbisToMemory(wav, quality, stop, percent, ogg) &&
                       LoadOggBytes(ogg, heard) && BringToListeningFormat(heard, reason);
    const std::chrono::duration<double> took = Clock::now() - start;
    ReleasePcmSound(heard);
    ReleasePcmSound(wav);
    if (!ready) {
        return 1;
    }
    std::printf("%.3f\n", took.count());
    return 0;
}
