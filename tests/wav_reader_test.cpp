/*
 * Checks which WAV files ReadWavFile takes, what it leaves in a PcmSound, and how PullSamples16
 * then hands the samples out. The file tests build images in memory from chunks, write them to a
 * temporary folder and read them back through the real file path. One table covers layouts and
 * formats, while separate tests cover missing files, things that are not regular files, and very
 * large declared sizes. A sound that was read successfully has to go through ReleasePcmSound;
 * after a refusal its data must be null, so there is nothing to release. The pull tests skip the
 * file and point a PcmSound at memory they own.
 */
#include "batch/wav_reader.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wav_fixture.h"

namespace {

using namespace fixture;

// Gives each test a temporary folder of its own and removes it afterwards, whether the test passed
// or not.
class WavReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = MakeTempFolder();
        // A fatal failure here keeps the test body from running, so no test builds paths from an
        // empty folder name.
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { RemoveFolder(folder); }

    // The path is the same on every call, so a second file takes the place of the first: read one
    // before writing the next. The check is an EXPECT because gtest's ASSERT macros need a
    // function that returns void.
    std::string WriteWav(const Bytes& bytes) {
        const std::string path = folder + "/sound.wav";
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        return path;
    }

    std::string folder;
};

// Joins the parts in the order given, which matters because the reader's verdict depends on chunk
// order.
Bytes Chunks(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Bytes Chunk(const char* code, const Bytes& body) {
    Bytes bytes;
    AppendChunk(bytes, code, body);
    return bytes;
}

// Lets the size in the chunk header disagree with the body that follows, for files that promise
// more bytes than they hold.
Bytes ChunkDeclaring(const char* code, const Bytes& body, uint32_t declaredSize) {
    Bytes bytes;
    AppendChunk(bytes, code, body, declaredSize);
    return bytes;
}

// Lengthens a format body with zero bytes: 16 + 2 gives the 18-byte form and 16 + 24 the 40-byte
// form. The format is taken by value, so the shared constant stays as it was.
Bytes Extended(Bytes format, size_t extraBytes) {
    format.resize(format.size() + extraBytes, 0);
    return format;
}

// Cuts a file short; length must not exceed the size of bytes.
Bytes Prefix(const Bytes& bytes, size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// Overwrites four bytes of a copy, so offset + 4 must lie within the file. In a canonical file the
// RIFF code is at 0, WAVE at 8 and the format chunk's code at 12.
Bytes Replaced(Bytes bytes, size_t offset, const char* code) {
    std::memcpy(bytes.data() + offset, code, 4);
    return bytes;
}

const Bytes kStereo16 = MakeFormatBody(1, 2, 44100, 16);
const Bytes kSamples = MakeNoise(250, 2, 16, 7);  // 1000 bytes

// One file and the expected verdict. The fields after accepted are compared only when the file is
// accepted, so Refused fills them with zeros.
struct WavCase {
    const char* name;
    Bytes file;
    bool accepted;
    int32_t channels;
    uint32_t samplesPerSec;
    int32_t bitsPerSample;
    uint32_t frameCount;
    Bytes data;  // the samples expected when accepted
};

WavCase Accepted(const char* name, Bytes file, int32_t channels, uint32_t samplesPerSec,
                 int32_t bitsPerSample, uint32_t frameCount, Bytes data) {
    return {name,          std::move(file), true,       channels,
            samplesPerSec, bitsPerSample,   frameCount, std::move(data)};
}

WavCase Refused(const char* name, Bytes file) {
    return {name, std::move(file), false, 0, 0, 0, 0, {}};
}

// Accepted and refused cases often differ in one detail. The same LIST chunk is stepped over after
// the format chunk but causes a refusal before it, and tag 0xFFFE is refused although its samples
// are the same PCM as in the accepted files.
std::vector<WavCase> WavCases() {
    const Bytes canonical = MakeWavFile(2, 44100, 16, kSamples);
    Bytes extensible = Extended(MakeFormatBody(0xFFFE, 2, 44100, 16), 24);
    // RIFF pads chunks to an even length, so a 13-byte body takes up 14 bytes. A reader that
    // skipped only 13 would look for the next chunk one byte too early.
    Bytes list13(13, 'x');
    Bytes nineThousand(9000, 0x55);
    // An odd length that does not divide into 4-byte stereo frames: 1001 / 4 gives 250 whole
    // frames, yet byteCount and the data are expected to keep all 1001 bytes.
    Bytes bytes1001 = MakeNoise(1001, 1, 8, 3);
    return {
        Accepted("canonical 44-byte header", canonical, 2, 44100, 16, 250, kSamples),
        Accepted("LIST of odd size 13 before the data",
                 MakeRiffWave(Chunks(
                     {Chunk("fmt ", kStereo16), Chunk("LIST", list13), Chunk("data", kSamples)})),
                 2, 44100, 16, 250, kSamples),
        Accepted(
            "format chunk of 18 bytes",
            MakeRiffWave(Chunks({Chunk("fmt ", Extended(kStereo16, 2)), Chunk("data", kSamples)})),
            2, 44100, 16, 250, kSamples),
        Accepted(
            "format chunk of 40 bytes",
            MakeRiffWave(Chunks({Chunk("fmt ", Extended(kStereo16, 24)), Chunk("data", kSamples)})),
            2, 44100, 16, 250, kSamples),
        Accepted("8-bit mono at rate 0, taken unchecked", MakeWavFile(1, 0, 8, bytes1001), 1, 0, 8,
                 1001, bytes1001),
        Accepted("1001-byte 16-bit stereo data", MakeWavFile(2, 22050, 16, bytes1001), 2, 22050, 16,
                 250, bytes1001),
        Accepted("data chunk of size 0", MakeWavFile(1, 8000, 16, {}), 1, 8000, 16, 0, {}),
        Refused("chunk before the format chunk",
                MakeRiffWave(Chunks(
                    {Chunk("LIST", list13), Chunk("fmt ", kStereo16), Chunk("data", kSamples)}))),
        Refused("format tag 3", MakeRiffWave(Chunks({Chunk("fmt ", MakeFormatBody(3, 2, 44100, 32)),
                                                     Chunk("data", kSamples)}))),
        Refused("format tag 0xFFFE with PCM samples",
                MakeRiffWave(Chunks({Chunk("fmt ", extensible), Chunk("data", kSamples)}))),
        Refused("no channels", MakeWavFile(0, 44100, 16, kSamples)),
        Refused("3 channels", MakeWavFile(3, 44100, 16, kSamples)),
        Refused("24 bits", MakeWavFile(2, 44100, 24, kSamples)),
        Refused("32 bits", MakeWavFile(2, 44100, 32, kSamples)),
        Refused("RIFX instead of RIFF", Replaced(canonical, 0, "RIFX")),
        Refused("AVI instead of WAVE", Replaced(canonical, 8, "AVI ")),
        Refused("fmt in upper case", Replaced(canonical, 12, "FMT ")),
        Refused("no data chunk",
                MakeRiffWave(Chunks({Chunk("fmt ", kStereo16), Chunk("LIST", list13)}))),
        Refused("data chunk declaring 10,000 bytes, 9,000 present",
                MakeRiffWave(Chunks(
                    {Chunk("fmt ", kStereo16), ChunkDeclaring("data", nineThousand, 10000)}))),
        // Stepped over in 32 bits, the size and its pad byte wrap to 0 and land on the data.
        Refused(
            "chunk size 0xFFFFFFFF before the data",
            MakeRiffWave(Chunks({Chunk("fmt ", kStereo16), ChunkDeclaring("LIST", {}, 0xFFFFFFFFu),
                                 Chunk("data", kSamples)}))),
        Refused("36 bytes: a whole 16-byte format chunk, no extension size", Prefix(canonical, 36)),
        Refused("37 bytes", Prefix(canonical, 37)),
        Refused("19 bytes", Prefix(canonical, 19)),
        Refused("15 bytes", Prefix(canonical, 15)),
        Refused("empty file", Bytes{}),
    };
}

TEST_F(WavReaderTest, AcceptsOnlyTheNarrowPcmLayout) {
    for (const WavCase& c : WavCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteWav(c.file);
        // The reader forgets what data held before without freeing it: it stays ours.
        uint8_t* previous = static_cast<uint8_t*>(std::malloc(16));
        PcmSound sound;
        sound.data = previous;
        sound.readPos = 99;
        const bool read = ReadWavFile(path, sound);
        // Freed before the first assertion, since a failing ASSERT leaves the function at once.
        // Had the reader freed the block too, this would be a double free.
        std::free(previous);
        ASSERT_EQ(read, c.accepted);
        if (!read) {
            EXPECT_EQ(sound.data, nullptr);
            continue;
        }
        EXPECT_EQ(sound.channels, c.channels);
        EXPECT_EQ(sound.samplesPerSec, c.samplesPerSec);
        EXPECT_EQ(sound.bitsPerSample, c.bitsPerSample);
        EXPECT_EQ(sound.frameCount, c.frameCount);
        EXPECT_EQ(sound.byteCount, c.data.size());
        EXPECT_EQ(sound.readPos, 0u);
        // Holds for the data chunk of size 0 as well: an accepted sound has a non-null pointer
        // even when byteCount is 0, which sets it apart from a refused one.
        ASSERT_NE(sound.data, nullptr);
        EXPECT_EQ(Bytes(sound.data, sound.data + sound.byteCount), c.data);
        ReleasePcmSound(sound);
        EXPECT_EQ(sound.data, nullptr);
    }
}

TEST_F(WavReaderTest, MissingFileIsRefused) {
    PcmSound sound;
    EXPECT_FALSE(ReadWavFile(folder + "/absent.wav", sound));
    EXPECT_EQ(sound.data, nullptr);
}

#if defined(_WIN32)
TEST_F(WavReaderTest, OnlyARegularFileIsOpened) {
    for (const std::string& path : {std::string("\\\\.\\NUL"), folder}) {
        SCOPED_TRACE(path);
        PcmSound sound;
        EXPECT_FALSE(ReadWavFile(path, sound));
        EXPECT_EQ(sound.data, nullptr);
    }
}
#else
TEST_F(WavReaderTest, OnlyARegularFileIsOpenedAndNothingWaitsForAWriter) {
    // A FIFO without a writer would hold a plain open for ever; a FIFO whose writer has sent a
    // whole WAV file is still no file.
    const std::string lonely = folder + "/lonely.wav";
    const std::string fed = folder + "/fed.wav";
    ASSERT_EQ(mkfifo(lonely.c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(fed.c_str(), 0644), 0);
    // The read end has to come first: opening a FIFO for writing with O_NONBLOCK fails while
    // nobody has it open for reading. Keeping it open also lets the write below succeed.
    const int feedReader = open(fed.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int feed = open(fed.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const Bytes wav = MakeWavFile(1, 8000, 8, Bytes(100, 128));
    // The 44-byte header and 100 samples make 144 bytes, which fit in the pipe's buffer, so the
    // write completes without anybody reading.
    ASSERT_EQ(write(feed, wav.data(), wav.size()), static_cast<ssize_t>(wav.size()));

    std::atomic<bool> finished{false};
    // Waits up to 200 × 100 ms, about 20 seconds, in short steps so that it ends soon after the
    // loop below is done.
    std::thread watchdog([&finished, &lonely] {
        for (int i = 0; i < 200 && !finished.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!finished.load()) {
            // Free the reader, so that the test fails instead of hanging.
            const int writer = open(lonely.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            ADD_FAILURE() << "the reader waited for a writer";
            close(writer);
        }
    });
    // These checks must not leave the function early: destroying a thread that has not been joined
    // ends the process. /dev/zero stands for a device that never runs out of bytes.
    for (const std::string& path : {lonely, fed, std::string("/dev/zero"), folder}) {
        SCOPED_TRACE(path);
        PcmSound sound;
        EXPECT_FALSE(ReadWavFile(path, sound));
        EXPECT_EQ(sound.data, nullptr);
    }
    // Set before the join; otherwise the watchdog would run its full time and report a failure.
    finished = true;
    watchdog.join();
    close(feed);
    close(feedReader);
}
#endif

// The process's peak virtual size in KiB, from the VmPeak line of Linux's /proc, or 0 if that file
// cannot be opened. The peak never falls, so a block that was allocated and freed again still
// shows.
uint64_t PeakVirtualKib() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return 0;
    }
    char line[512];
    uint64_t peak = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmPeak:", 7) == 0) {
            // strtoull skips the blanks before the number and stops at the unit after it.
            peak = std::strtoull(line + 7, nullptr, 10);
        }
    }
    std::fclose(status);
    return peak;
}

TEST_F(WavReaderTest, HugeDeclaredDataIsRefusedBeforeAllocating) {
    Bytes chunks;
    AppendChunk(chunks, "fmt ", kStereo16);
    AppendChunk(chunks, "data", Bytes(16, 0), 0xFFFFFFF0u);
    const std::string path = WriteWav(MakeRiffWave(chunks));
    ASSERT_EQ(ReadFileBytes(path).size(), 60u);

    // Even untouched, a 4 GiB block would raise the process's peak of mapped memory.
    const uint64_t before = PeakVirtualKib();
    PcmSound sound;
    EXPECT_FALSE(ReadWavFile(path, sound));
    EXPECT_EQ(sound.data, nullptr);
    // The limit is 1024 × 1024 KiB, or 1 GiB: far above what a refusal needs and well below the
    // nearly 4 GiB declared.
    EXPECT_LT(PeakVirtualKib() - before, 1024u * 1024u) << "the declared size was allocated";
}

TEST_F(WavReaderTest, FrameCountOfHalfAGibibyteDoesNotWrap) {
    // 2^29 + 4 bytes of 16-bit stereo: size × 8 overflows 32 bits. A sparse file holds
    // them without using the disk.
    const uint32_t size = (1u << 29) + 4;
    Bytes chunks;
    AppendChunk(chunks, "fmt ", kStereo16);
    // Only the header is written here, which makes a 44-byte file; the resize below supplies the
    // declared bytes.
    AppendChunk(chunks, "data", {}, size);
    const std::string path = WriteWav(MakeRiffWave(chunks));
#if defined(_WIN32)
    std::error_code error;
    // Going through u8string makes the path's bytes count as UTF-8 rather than as the Windows code
    // page.
    std::filesystem::resize_file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                                 44 + uint64_t{size}, error);
    ASSERT_FALSE(error) << error.message();
#else
    ASSERT_EQ(truncate(path.c_str(), 44 + static_cast<off_t>(size)), 0);
#endif

    PcmSound sound;
    ASSERT_TRUE(ReadWavFile(path, sound));
    EXPECT_EQ(sound.byteCount, size);
    // 536,870,916 / 4 is 134,217,729 frames. Computed through bits in 32-bit arithmetic, the size
    // times 8 would wrap to 32 and give a single frame.
    EXPECT_EQ(sound.frameCount, size / 4);
    ReleasePcmSound(sound);
}

struct PullCase {
    const char* name;
    int32_t bitsPerSample;
    uint32_t byteCount;
    std::vector<uint32_t> pulls;  // bytes delivered by successive pulls of 1024
};

// Pull sizes count delivered bytes. A 1024-byte pull from 8-bit sound uses up 512 source bytes, so
// 1,000 bytes come out as 1024, then 488 × 2 = 976, then 0. The second 0 in the 16-bit case shows
// that pulling past the end stays harmless.
TEST(PullSamples16Test, DeliversPiecesAndWidensEightBits) {
    const PullCase cases[] = {
        {"16-bit, 3,000 bytes", 16, 3000, {1024, 1024, 952, 0, 0}},
        {"8-bit, 1,000 bytes", 8, 1000, {1024, 976, 0}},
        {"24-bit is not pulled", 24, 3000, {0}},
    };
    for (const PullCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes source = MakeNoise(c.byteCount, 1, 8, 11);
        PcmSound sound;
        sound.channels = 1;
        sound.bitsPerSample = c.bitsPerSample;
        sound.byteCount = c.byteCount;
        // The vector owns these samples, so the sound is not released and must not outlive it.
        sound.data = source.data();
        std::vector<int16_t> delivered;
        for (uint32_t expected : c.pulls) {
            int16_t piece[512];
            const uint32_t n = PullSamples16(sound, 1024, piece);
            ASSERT_EQ(n, expected);
            delivered.insert(delivered.end(), piece, piece + n / 2);
        }
        // readPos counts source bytes, not delivered ones: the 8-bit case delivers 2,000 bytes but
        // ends at 1,000. A refused pull leaves it at 0.
        const uint32_t consumed = c.bitsPerSample == 24 ? 0 : c.byteCount;
        EXPECT_EQ(sound.readPos, consumed);
        if (c.bitsPerSample == 16) {
            EXPECT_EQ(std::memcmp(delivered.data(), source.data(), source.size()), 0);
        } else if (c.bitsPerSample == 8) {
            ASSERT_EQ(delivered.size(), source.size());
            for (size_t i = 0; i < source.size(); ++i) {
                ASSERT_EQ(delivered[i], (source[i] - 128) * 256) << "sample " << i;
            }
        }
    }
}

// Silence in unsigned 8-bit sound is 128, so each sample becomes (value - 128) × 256. The top
// value gives 127 × 256 = 32512, short of 32767, while the bottom one reaches -32768 exactly.
TEST(PullSamples16Test, WidensTheEdgesOfEightBitRange) {
    uint8_t source[] = {0x00, 0x80, 0xFF};
    PcmSound sound;
    sound.channels = 1;
    sound.bitsPerSample = 8;
    sound.byteCount = sizeof source;
    sound.data = source;
    int16_t piece[3];
    ASSERT_EQ(PullSamples16(sound, sizeof piece, piece), 6u);
    EXPECT_EQ(piece[0], -32768);
    EXPECT_EQ(piece[1], 0);
    EXPECT_EQ(piece[2], 32512);
}

}  // namespace
