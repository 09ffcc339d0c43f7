// The WAV reader on any bytes: a refusal leaves no samples, and an accepted file hands out
// exactly its samples through PullSamples16, piece by piece, until the pull gives 0.
#include "batch/wav_reader.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>

// Odd capacities too: a 16-bit sound pulled three bytes at a time splits its samples.
static uint32_t PullCapacity(size_t size) {
    static const uint32_t capacities[] = {2, 3, 1024, 4097};
    return capacities[size % 4];
}

static int16_t Widened(uint8_t sample) { return static_cast<int16_t>((sample - 128) * 256); }

static void CheckPullsEverySample(PcmSound& sound, uint32_t capacity) {
    // Exactly capacity bytes, so that one byte written past it is caught.
    uint8_t* destination = static_cast<uint8_t*>(std::malloc(capacity));
    FUZZ_REQUIRE(destination != nullptr);
    const uint64_t expected = sound.bitsPerSample == 16 ? uint64_t{sound.byteCount}
                                                        : 2 * uint64_t{sound.byteCount};
    uint64_t pulled = 0;
    for (;;) {
        const uint32_t source = sound.readPos;
        const uint32_t n =
            PullSamples16(sound, capacity, reinterpret_cast<int16_t*>(destination));
        if (n == 0) {
            break;
        }
        FUZZ_REQUIRE(n <= capacity);
        FUZZ_REQUIRE(pulled + n <= expected);
        if (sound.bitsPerSample == 16) {
            FUZZ_REQUIRE(std::memcmp(destination, sound.data + source, n) == 0);
        } else {
            FUZZ_REQUIRE(n % 2 == 0);
            for (uint32_t i = 0; i < n / 2; ++i) {
                int16_t value;
                std::memcpy(&value, destination + 2 * i, sizeof value);
                FUZZ_REQUIRE(value == Widened(sound.data[source + i]));
            }
        }
        pulled += n;
    }
    FUZZ_REQUIRE(pulled == expected);
    FUZZ_REQUIRE(sound.readPos == sound.byteCount);
    std::free(destination);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PcmSound sound;
    if (!ReadWavFile(InputFilePath(data, size), sound)) {
        FUZZ_REQUIRE(sound.data == nullptr);
        return 0;
    }
    FUZZ_REQUIRE(sound.data != nullptr);
    FUZZ_REQUIRE(sound.channels == 1 || sound.channels == 2);
    FUZZ_REQUIRE(sound.bitsPerSample == 8 || sound.bitsPerSample == 16);
    // Every sample came from the file.
    FUZZ_REQUIRE(sound.byteCount <= size);
    FUZZ_REQUIRE(sound.frameCount == uint64_t{sound.byteCount} * 8 /
                                         static_cast<uint64_t>(sound.bitsPerSample) /
                                         static_cast<uint64_t>(sound.channels));
    FUZZ_REQUIRE(sound.readPos == 0);
    CheckPullsEverySample(sound, PullCapacity(size));
    ReleasePcmSound(sound);
    FUZZ_REQUIRE(sound.data == nullptr);
    return 0;
}
