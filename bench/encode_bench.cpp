// The benchmark's program: makes the test WAV file, or converts one WAV file with our reader
// and encoder exactly as the batch job does, then prints its own peak memory.
//   encode_bench make-wav PATH SECONDS
//   encode_bench encode WAV OGG QUALITY
#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch/ogg_encoder.h"
#include "batch/wav_reader.h"

namespace {

// Writes the low byte first, as WAV fields need, whatever the host's byte order. Bits above 16 are
// dropped: 44100 (0xAC44) goes out as 44 AC.
void PutU16(std::vector<uint8_t>& bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& bytes, uint32_t value) {
    PutU16(bytes, value & 0xFFFF);
    PutU16(bytes, value >> 16);
}

// The terminating zero is left out, so a four-letter chunk tag takes exactly four bytes.
void PutText(std::vector<uint8_t>& bytes, const char* code) {
    bytes.insert(bytes.end(), code, code + std::strlen(code));
}

// 16-bit stereo at 44100 Hz: a few slowly swelling tones over a little noise, something
// like music for the encoder's psychoacoustics rather than pure noise or silence.
bool MakeWav(const std::string& path, uint32_t seconds) {
    const uint32_t rate = 44100;
    const uint32_t frames = rate * seconds;
    std::vector<uint8_t> bytes;
    bytes.reserve(44 + size_t{frames} * 4);
    PutText(bytes, "RIFF");
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk, 8
    // of the data chunk's header, then 4 per frame.
    PutU32(bytes, 36 + frames * 4);
    PutText(bytes, "WAVEfmt ");
    PutU32(bytes, 16);
    PutU16(bytes, 1);
    PutU16(bytes, 2);
    PutU32(bytes, rate);
    PutU32(bytes, rate * 4);
    PutU16(bytes, 4);
    PutU16(bytes, 16);
    PutText(bytes, "data");
    PutU32(bytes, frames * 4);
    const double tones[2][3] = {{220.0, 330.0, 1760.0}, {277.2, 415.3, 2217.5}};
    uint32_t noise = 0x9E3779B9u;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < 2; ++c) {
            double value = 0.0;
            for (int k = 0; k < 3; ++k) {
                // Swings between 0 and 1, over 10 s for the first tone and faster for the others;
                // adding c shifts the phase so the two channels swell at different moments.
                const double swell = 0.5 + 0.5 * std::sin(2.0 * M_PI * (0.1 + 0.07 * k) * t + c);
                value += 0.2 / (k + 1) * swell * std::sin(2.0 * M_PI * tones[c][k] * t);
            }
            // The xorshift state must never be zero, or it would stay zero; the fixed seed repeats
            // the same noise on every run.
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            value += 0.03 * (static_cast<double>(noise) / 4294967296.0 - 0.5);
            // The peak is at most 0.2 + 0.1 + 0.067 + 0.015, about 0.382, or 12506 after scaling,
            // so the cast to 16 bits cannot overflow.
            PutU16(bytes,
                   static_cast<uint16_t>(static_cast<int16_t>(std::lround(value * 32767.0))));
        }
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close comes first so that it happens even after a short write; it also reports a failure
    // to flush buffered bytes.
    return std::fclose(file) == 0 && written;
}

bool Encode(const std::string& wavPath, const std::string& oggPath, float quality) {
    PcmSound sound;
    if (!ReadWavFile(wavPath, sound)) {
        std::fprintf(stderr, "cannot read %s\n", wavPath.c_str());
        return false;
    }
    // Nothing sets stop, so the encoding is never cancelled from here.
    const std::atomic<bool> stop{false};
    std::atomic<int32_t> percent{0};
    const bool encoded = EncodeOggVorbis(oggPath, sound, quality, stop, percent);
    ReleasePcmSound(sound);
    if (!encoded) {
        std::fprintf(stderr, "cannot encode %s\n", oggPath.c_str());
        return false;
    }
    // The peak covers the whole life of the process, so releasing the sound beforehand does not
    // lower it.
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss_kib %ld\n", usage.ru_maxrss);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "make-wav") == 0) {
        return MakeWav(argv[2], static_cast<uint32_t>(std::atoi(argv[3]))) ? 0 : 1;
    }
    if (argc == 5 && std::strcmp(argv[1], "encode") == 0) {
        return Encode(argv[2], argv[3], std::strtof(argv[4], nullptr)) ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: %s make-wav PATH SECONDS\n"
                 "       %s encode WAV OGG QUALITY\n",
                 argv[0], argv[0]);
    return 2;
}
