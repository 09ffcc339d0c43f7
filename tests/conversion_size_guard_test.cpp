// A short file that declares a tiny rate would grow by the ratio of the rates on its way to
// 44100 Hz: a 20 KB WAV at 1 Hz to 3.5 GB, held twice while it is made. Such a conversion is
// refused before anything is allocated. Each case runs in a child process of its own, whose
// peak memory shows that nothing large was taken.

#include "batch/wav_reader.h"
#include "platform/available_memory.h"
#include "preview/pcm_conversion.h"
#include "preview/preview_sound.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

constexpr uint64_t MiB = uint64_t{1} << 20;

// Runs work in a child; its exit status, and the child's peak resident memory in bytes.
int InChild(const std::function<int()>& work, uint64_t& peakBytes) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(work());
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) {
        return -1;
    }
    peakBytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
    return WEXITSTATUS(status);
}

uint64_t OwnPeakBytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

class ConversionSizeGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fixture::MakeTempFolder();
        ASSERT_FALSE(root.empty());
        // 20000 frames of 8-bit mono at 1 Hz: 20 KB on disk, 3.5 GB at 44100 Hz in 16-bit stereo.
        ASSERT_TRUE(fixture::WriteFileBytes(
            root + "/slow.wav", fixture::MakeWavFile(1, 1, 8, fixture::MakeNoise(20000, 1, 8, 9))));
        // The same at 1 Hz, but 4 frames: 705600 bytes, which fit anywhere.
        ASSERT_TRUE(fixture::WriteFileBytes(
            root + "/short.wav", fixture::MakeWavFile(1, 1, 8, fixture::MakeNoise(4, 1, 8, 9))));
    }
    void TearDown() override { fixture::RemoveFolder(root); }

    std::string root;
};

// With a memory budget of 1 GiB the large one is refused untouched and the short one plays.
TEST_F(ConversionSizeGuardTest, AConversionLargerThanTheMemoryLeftIsRefusedUntouched) {
    uint64_t peak = 0;
    const int status = InChild(
        [&] {
            conversionMemoryCeiling = 1024 * MiB;
            PcmSound sound;
            if (!ReadWavFile(root + "/slow.wav", sound)) {
                return 10;
            }
            if (ConvertPcmSound(sound, 2, 44100, 16)) {
                return 11;
            }
            // Refused before the first step: still the sound that was read.
            if (sound.data == nullptr || sound.channels != 1 || sound.bitsPerSample != 8 ||
                sound.samplesPerSec != 1 || sound.frameCount != 20000) {
                return 12;
            }
            ReleasePcmSound(sound);
            std::string loaded;
            // The Play buttons' and the compare's loader: nothing left to play.
            if (LoadPreviewSound(PreviewWav, root + "/slow.wav", sound, loaded) ||
                sound.data != nullptr) {
                return 13;
            }
            if (!LoadPreviewSound(PreviewWav, root + "/short.wav", sound, loaded) ||
                sound.frameCount != 4 * 44100 || sound.byteCount != 4 * 44100 * 4) {
                return 14;
            }
            ReleasePcmSound(sound);
            return 0;
        },
        peak);
    EXPECT_EQ(status, 0);
    // The fork shares the test's own pages; only a few megabytes more were ever taken.
    EXPECT_LT(peak, OwnPeakBytes() + 64 * MiB);
}

// The memory left is what the system reports, bounded by the process's own limits.
TEST_F(ConversionSizeGuardTest, TheAvailableMemoryFollowsTheProcessLimit) {
    EXPECT_GT(AvailableMemoryBytes(), 0u);
    uint64_t peak = 0;
    const int status = InChild(
        [] {
            struct rlimit limit {};
            getrlimit(RLIMIT_DATA, &limit);
            // The child takes nothing large under the lowered limit: it only reads it back.
            const rlim_t wanted = 512 * MiB;
            struct rlimit lowered = limit;
            lowered.rlim_cur = wanted;
            if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
                return 99;  // nothing to lower: the hard limit is below it already
            }
            const uint64_t before = AvailableMemoryBytes();
            if (setrlimit(RLIMIT_DATA, &lowered) != 0) {
                return 20;
            }
            const uint64_t after = AvailableMemoryBytes();
            setrlimit(RLIMIT_DATA, &limit);
            return after <= wanted && before >= after ? 0 : 21;
        },
        peak);
    if (status == 99) {
        GTEST_SKIP() << "the hard RLIMIT_DATA is below 512 MiB already";
    }
    EXPECT_EQ(status, 0);
}

}  // namespace
