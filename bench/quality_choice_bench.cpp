// What the Compare dialog's worker does between a quality chosen and B ready to be heard: the
// source, already in memory, encoded into memory at the quality, decoded and brought into the
// voice format. Prints the seconds that took (the WAV file's read is not counted: the dialog
// holds the source before anything is chosen).
//   quality_choice_bench WAV QUALITY
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "batch/ogg_encoder.h"
#include "batch/wav_reader.h"
#include "preview/ogg_loader.h"
#include "preview/pcm_conversion.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WAV QUALITY\n", argv[0]);
        return 2;
    }
    PcmSound wav;
    if (!ReadWavFile(argv[1], wav)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const float quality = std::strtof(argv[2], nullptr);
    const auto start = std::chrono::steady_clock::now();
    const std::atomic<bool> stop{false};
    std::atomic<int32_t> percent{0};
    std::vector<uint8_t> ogg;
    PcmSound heard;
    const bool ready = EncodeOggVorbisToMemory(wav, quality, stop, percent, ogg) &&
                       LoadOggBytes(ogg, heard) && ConvertPcmSound(heard, 2, 44100, 16);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    ReleasePcmSound(heard);
    ReleasePcmSound(wav);
    if (!ready) {
        return 1;
    }
    std::printf("%.3f\n", took.count());
    return 0;
}
