// The reasons the reader and the encoder give when they refuse or fail, and their texts.

#include "batch/ogg_encoder.h"
#include "batch/wav_reader.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <string>

namespace {

using namespace fixture;

// Feeds damaged, unsupported and missing inputs to the WAV reader and the Ogg encoder, and checks
// the fault each reports together with its text. Inputs are built in memory and written into a
// temporary folder that the fixture makes before a test and removes after it. The encoder tests go
// through one helper, which reads the WAV back, encodes it and hands over both the result and the
// failure record. The last test lowers a limit that holds for the whole process, so it must put
// back the limit and the signal handler.
class FailureReasonsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = MakeTempFolder();
        // A fatal failure here makes gtest skip the test body, so no test builds its paths on an
        // empty folder name.
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { RemoveFolder(folder); }
    std::string folder;
};

TEST_F(FailureReasonsTest, TheReaderSaysWhyItRefusedAFile) {
    Bytes noFormat;
    AppendChunk(noFormat, "LIST", Bytes(4, 0));
    Bytes noData;
    AppendChunk(noData, "fmt ", MakeFormatBody(1, 1, 8000, 16));
    AppendChunk(noData, "fact", Bytes(4, 0));
    Bytes cut = MakeWavFile(1, 8000, 16, Bytes(1000, 0));
    // The header still promises 1000 data bytes but only 999 follow, the smallest possible
    // overrun.
    cut.resize(cut.size() - 1);
    Bytes shortFormat = MakeWavFile(1, 8000, 16, {});
    // 24 bytes keep the 12-byte RIFF header, the 8-byte chunk header and 4 of the 16 format bytes.
    shortFormat.resize(24);
    struct Case {
        const char* name;
        Bytes file;
        WavFault fault;
        const char* text;
    } cases[] = {
        {"text", TextBytes("0123456789abcdefghij"), WavFault::NotRiffWave, "not a RIFF WAVE file"},
        {"no format first", MakeRiffWave(noFormat), WavFault::NoFormatChunk,
         "no format chunk after the RIFF header"},
        {"short format", shortFormat, WavFault::FormatCutShort, "format chunk cut short"},
        {"float", MakeWavFileWithTag(3, 1, 8000, 32, Bytes(8, 0)), WavFault::NotPcm,
         "format tag 3: only PCM is read"},
        {"three channels", MakeWavFileWithTag(1, 3, 8000, 16, Bytes(12, 0)), WavFault::Channels,
         "3 channels: only 1 and 2 are read"},
        {"24 bits", MakeWavFileWithTag(1, 2, 8000, 24, Bytes(12, 0)), WavFault::BitsPerSample,
         "24-bit samples: only 8 and 16 are read"},
        {"no data", MakeRiffWave(noData), WavFault::NoDataChunk, "no data chunk"},
        {"cut short", cut, WavFault::DataPastEnd,
         "data chunk of 1000 bytes runs past the end of the file"},
    };
    const std::string path = folder + "/sound.wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileBytes(path, c.file));
        // Fresh objects for each case, so a fault left by the previous one cannot satisfy the
        // checks.
        PcmSound sound;
        WavReadFailure failure;
        ASSERT_FALSE(ReadWavFile(path, sound, &failure));
        EXPECT_EQ(sound.data, nullptr);
        EXPECT_EQ(failure.fault, c.fault);
        EXPECT_EQ(DescribeWavFailure(failure), c.text);
    }

    PcmSound sound;
    // Shared by the three reads below, so the last one starts with a real fault to clear.
    WavReadFailure failure;
    EXPECT_FALSE(ReadWavFile(folder + "/absent.wav", sound, &failure));
    EXPECT_EQ(failure.fault, WavFault::CannotOpen);
    EXPECT_EQ(DescribeWavFailure(failure), "cannot open: No such file or directory");
    EXPECT_FALSE(ReadWavFile(folder, sound, &failure));
    EXPECT_EQ(DescribeWavFailure(failure), "not a regular file");

    // A success leaves no reason behind from an earlier failure.
    ASSERT_TRUE(WriteFileBytes(path, MakeWavFile(1, 8000, 16, Bytes(100, 0))));
    ASSERT_TRUE(ReadWavFile(path, sound, &failure));
    EXPECT_EQ(failure.fault, WavFault::None);
    ReleasePcmSound(sound);
}

// If the WAV cannot be read, this comes back as constructed: result false and no reason from the
// encoder.
struct Encoding {
    bool result = false;
    OggEncodeFailure failure;
};

Encoding EncodeFile(const std::string& oggPath, const std::string& wavPath, float quality,
                    bool stopped) {
    Encoding encoding;
    PcmSound sound;
    if (!ReadWavFile(wavPath, sound)) {
        return encoding;
    }
    // Set before encoding starts, so the stopped case does not depend on timing between threads.
    std::atomic<bool> stop{stopped};
    std::atomic<int32_t> percent{0};
    encoding.result = EncodeOggVorbis(oggPath, sound, quality, stop, percent, &encoding.failure);
    ReleasePcmSound(sound);
    return encoding;
}

TEST_F(FailureReasonsTest, TheEncoderSaysWhyItMadeNoFile) {
    const std::string wav = folder + "/sound.wav";
    ASSERT_TRUE(WriteFileBytes(wav, MakeSmallWav(1, 16, 8000)));
    struct Case {
        const char* name;
        std::string ogg;
        float quality;
        bool stopped;
        OggFault fault;
        std::string text;
    } cases[] = {
        {"no folder", folder + "/none/x.ogg", 0.5f, false, OggFault::CannotCreate,
         "cannot create none/x.ogg: No such file or directory"},
        {"folder in the way", folder, 0.5f, false, OggFault::CannotCreate,
         "cannot create none/x.ogg: Is a directory"},
        {"quality refused", folder + "/sound.ogg", -0.5f, false, OggFault::Refused,
         "the Vorbis encoder takes no such rate, channel count or quality"},
        {"stopped", folder + "/sound.ogg", 0.5f, true, OggFault::Stopped, "stopped"},
        {"encoded", folder + "/sound.ogg", 0.5f, false, OggFault::None, "encoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Encoding encoding = EncodeFile(c.ogg, wav, c.quality, c.stopped);
        EXPECT_EQ(encoding.result, c.fault == OggFault::None);
        EXPECT_EQ(encoding.failure.fault, c.fault);
        // The name in the text comes from this argument, not from the path opened: the case that
        // passes the folder itself also expects none/x.ogg.
        EXPECT_EQ(DescribeOggFailure(encoding.failure, "none/x.ogg"), c.text);
    }
}

// A per-process limit on file sizes is Linux's: Windows has none to make a write fail.
#if !defined(_WIN32)
TEST_F(FailureReasonsTest, AWriteThatCannotGrowTheFileGivesTheSystemsReason) {
    const std::string wav = folder + "/sound.wav";
    ASSERT_TRUE(WriteFileBytes(wav, MakeWavFile(2, 44100, 16, MakeNoise(88200, 2, 16, 4))));
    // Encoded without the lowered limit, at the same quality as below, to learn the full size.
    ASSERT_TRUE(EncodeFile(folder + "/sound.ogg", wav, 1.0f, false).result);
    const rlim_t fullSize = ReadFileBytes(folder + "/sound.ogg").size();
    // Past the soft limit, with SIGXFSZ ignored, a write fails with EFBIG, as one on a full disk
    // does with ENOSPC; even as root. Once in the middle, once only at the last flush.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // The default action of SIGXFSZ ends the process, which would kill the test run before the
    // write could return an error.
    void (*previousHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    for (rlim_t limit : {rlim_t{8192}, fullSize - 1}) {
        SCOPED_TRACE(limit);
        // Only the soft limit drops. An unprivileged process cannot raise a lowered hard limit
        // again, so the restore would fail.
        const rlimit small = {limit, before.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        Encoding encoding = EncodeFile(folder + "/sound.ogg", wav, 1.0f, false);
        // Restored before the checks, so that anything they write is not held to the small limit.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
        EXPECT_FALSE(encoding.result);
        EXPECT_EQ(encoding.failure.fault, OggFault::CannotWrite);
        EXPECT_EQ(encoding.failure.error, EFBIG);
        EXPECT_EQ(DescribeOggFailure(encoding.failure, "sound.ogg"),
                  "cannot write sound.ogg: File too large");
    }
    // Comes after the loop, since both rounds need the signal ignored.
    signal(SIGXFSZ, previousHandler);
}

#endif

}  // namespace
