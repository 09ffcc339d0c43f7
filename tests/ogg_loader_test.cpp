#include "preview/ogg_loader.h"

#include <gtest/gtest.h>

#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "batch/ogg_encoder.h"
#include "batch/wav_reader.h"
#include "tests/support/system_setups.h"
#include "tests/support/wav_fixture.h"


namespace {

using namespace fixture;

// The reference encoder and decoder, oggenc and oggdec, are Linux programs: a Windows test
// cannot start them, and the Windows build's decoding is compared with Linux's elsewhere
// (tests/windows_cli_compare.sh).
#if defined(_WIN32)
constexpr bool kVorbisToolsRun = false;
#else
constexpr bool kVorbisToolsRun = true;
#endif

// What vorbisfile itself yields for a file, as 16-bit little-endian signed samples, with no
// regard for the declared length.
struct Reference {
    bool opened = false;
    int channels = 0;
    long rate = 0;
    int64_t declaredFrames = -1;
    Bytes bytes;
};

Reference DecodeWithVorbisfile(const std::string& path) {
    Reference reference;
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) {
        return reference;
    }
    reference.opened = true;
    reference.channels = ov_info(&file, -1)->channels;
    reference.rate = ov_info(&file, -1)->rate;
    reference.declaredFrames = ov_pcm_total(&file, -1);
    char buffer[4096];
    int section = 0;
    for (;;) {
        const long n = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section);
        if (n == 0) {
            break;
        }
        if (n > 0) {
            reference.bytes.insert(reference.bytes.end(), buffer, buffer + n);
        }
    }
    ov_clear(&file);
    return reference;
}

int32_t S16At(const Bytes& bytes, size_t sampleIndex) {
    return static_cast<int16_t>(
        static_cast<uint16_t>(bytes[2 * sampleIndex] | (bytes[2 * sampleIndex + 1] << 8)));
}

void AppendS16(Bytes& bytes, int32_t value) {
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

Bytes Concatenate(const Bytes& first, const Bytes& second) {
    Bytes bytes = first;
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}

// Sets the granule position of the file's last page, which is where vorbisfile takes the
// file's length from, and makes the page's checksum right again.
bool SetLastGranulePosition(Bytes& file, int64_t granulePosition) {
    size_t last = file.size();
    for (size_t offset = 0; offset + 27 <= file.size();) {
        if (std::memcmp(file.data() + offset, "OggS", 4) != 0) {
            return false;
        }
        const size_t segments = file[offset + 26];
        size_t bodyBytes = 0;
        for (size_t i = 0; i < segments; ++i) {
            bodyBytes += file[offset + 27 + i];
        }
        last = offset;
        offset += 27 + segments + bodyBytes;
    }
    if (last == file.size()) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        file[last + 6 + i] =
            static_cast<uint8_t>(static_cast<uint64_t>(granulePosition) >> (8 * i));
    }
    ogg_page page;
    page.header = file.data() + last;
    page.header_len = 27 + file[last + 26];
    page.body = page.header + page.header_len;
    page.body_len = 0;
    for (long i = 0; i < file[last + 26]; ++i) {
        page.body_len += file[last + 27 + i];
    }
    ogg_page_checksum_set(&page);
    return true;
}

class OggLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = MakeTempFolder();
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override {
        ReleasePcmSound(sound);
        RemoveFolder(folder);
    }

    // Noise through the program's own encoder (serial number 1).
    std::string EncodeOurs(const std::string& name, uint16_t channels, uint32_t rate, uint16_t bits,
                           uint32_t frames, uint32_t seed = 1) {
        const std::string wavPath = folder + "/" + name + ".wav";
        const std::string oggPath = folder + "/" + name + ".ogg";
        PcmSound source;
        const std::atomic<bool> stop{false};
        std::atomic<int32_t> percent{0};
        const bool encoded =
            WriteFileBytes(wavPath, MakeWavFile(channels, rate, bits,
                                                MakeNoise(frames, channels, bits, seed))) &&
            ReadWavFile(wavPath, source) && EncodeOggVorbis(oggPath, source, 0.3f, stop, percent);
        ReleasePcmSound(source);
        EXPECT_TRUE(encoded) << name;
        return oggPath;
    }

    // Through oggenc, which takes any channel count and the serial number we choose.
    std::string EncodeWithOggenc(const std::string& name, uint16_t channels, uint32_t rate,
                                 uint32_t frames, int serial, uint32_t seed = 1) {
        const std::string wavPath = folder + "/" + name + ".wav";
        const std::string oggPath = folder + "/" + name + ".ogg";
        EXPECT_TRUE(WriteFileBytes(
            wavPath, MakeWavFile(channels, rate, 16, MakeNoise(frames, channels, 16, seed))));
        EXPECT_EQ(
            RunProgram({"oggenc", "-Q", "-s", std::to_string(serial), "-o", oggPath, wavPath}), 0)
            << name;
        return oggPath;
    }

    Bytes DecodeWithOggdec(const std::string& oggPath) {
        const std::string rawPath = oggPath + ".raw";
        EXPECT_EQ(RunProgram({"oggdec", "-Q", "-R", "-o", rawPath, oggPath}), 0);
        return ReadFileBytes(rawPath);
    }

    std::string WriteFile(const std::string& name, const Bytes& bytes) {
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        return path;
    }

    // A load that must fail. The record starts with a block the loader must not free: it
    // sets data to none without touching what was there.
    void ExpectRefused(const std::string& path) {
        ReleasePcmSound(sound);
        uint8_t notOwned = 0;
        sound.data = &notOwned;
        EXPECT_FALSE(LoadOggFile(path, sound)) << path;
        EXPECT_EQ(sound.data, nullptr) << path;
        if (sound.data == &notOwned) {
            sound.data = nullptr;
        }
    }

    void ExpectConsistent(const PcmSound& loaded) {
        EXPECT_NE(loaded.data, nullptr);
        EXPECT_TRUE(loaded.channels == 1 || loaded.channels == 2);
        EXPECT_EQ(loaded.bitsPerSample, 16);
        EXPECT_EQ(loaded.readPos, 0u);
        EXPECT_EQ(uint64_t{loaded.byteCount},
                  uint64_t{loaded.frameCount} * 2 * static_cast<uint64_t>(loaded.channels));
    }

    std::string folder;
    PcmSound sound;
};

struct FormatCase {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
};

TEST_F(OggLoaderTest, DecodesExactlyWhatOggdecGives) {
    if (!kVorbisToolsRun) {
        GTEST_SKIP() << "oggenc and oggdec cannot be started from Windows";
    }
    const std::vector<FormatCase> cases = {
        {2, 44100, 16}, {1, 22050, 8}, {1, 44100, 16}, {2, 48000, 8}};
    for (const FormatCase& c : cases) {
        const std::string name = std::to_string(c.channels) + "ch" + std::to_string(c.bits) +
                                 "bit" + std::to_string(c.rate);
        SCOPED_TRACE(name);
        const std::string oggPath = EncodeOurs(name, c.channels, c.rate, c.bits, c.rate / 4);
        const Bytes expected = DecodeWithOggdec(oggPath);
        ReleasePcmSound(sound);
        ASSERT_TRUE(LoadOggFile(oggPath, sound));
        ExpectConsistent(sound);
        EXPECT_EQ(sound.channels, c.channels);
        EXPECT_EQ(sound.samplesPerSec, c.rate);
        // The encoder keeps the length.
        EXPECT_EQ(sound.frameCount, c.rate / 4);
        ASSERT_EQ(sound.byteCount, expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sound.data));
    }
}

// A stream this program encoded into memory decodes as the same stream read from a file does;
// nothing, or a cut-short stream's first bytes, decodes to nothing.
TEST_F(OggLoaderTest, AStreamInMemoryLoadsAsItsFileDoes) {
    const std::vector<FormatCase> cases = {{2, 44100, 16}, {1, 22050, 8}};
    for (const FormatCase& c : cases) {
        const std::string name = "memory" + std::to_string(c.channels) + std::to_string(c.bits);
        SCOPED_TRACE(name);
        const std::string oggPath = EncodeOurs(name, c.channels, c.rate, c.bits, c.rate / 4);
        ReleasePcmSound(sound);
        ASSERT_TRUE(LoadOggFile(oggPath, sound));
        PcmSound fromMemory;
        const Bytes bytes = ReadFileBytes(oggPath);
        ASSERT_TRUE(LoadOggBytes(bytes, fromMemory));
        ExpectConsistent(fromMemory);
        EXPECT_EQ(fromMemory.channels, sound.channels);
        EXPECT_EQ(fromMemory.samplesPerSec, sound.samplesPerSec);
        ASSERT_EQ(fromMemory.byteCount, sound.byteCount);
        EXPECT_TRUE(std::equal(sound.data, sound.data + sound.byteCount, fromMemory.data));
        ReleasePcmSound(fromMemory);

        EXPECT_FALSE(LoadOggBytes({}, fromMemory));
        EXPECT_EQ(fromMemory.data, nullptr);
        EXPECT_FALSE(LoadOggBytes(Bytes(bytes.begin(), bytes.begin() + 30), fromMemory));
        EXPECT_EQ(fromMemory.data, nullptr);
    }
}

// The first link spans several pages: vorbisfile (1.3.7) skips a first link whose audio
// fits on a single page, whoever reads it.
TEST_F(OggLoaderTest, AChainWhoseLinksAgreeLoadsWhole) {
    if (!kVorbisToolsRun) {
        GTEST_SKIP() << "oggenc and oggdec cannot be started from Windows";
    }
    const std::string first = EncodeOurs("first", 2, 44100, 16, 44100);
    const std::string second = EncodeWithOggenc("second", 2, 44100, 3000, 2, 2);
    const Bytes firstDecoded = DecodeWithOggdec(first);
    const Bytes secondDecoded = DecodeWithOggdec(second);
    const std::string chain =
        WriteFile("chain.ogg", Concatenate(ReadFileBytes(first), ReadFileBytes(second)));

    ASSERT_TRUE(LoadOggFile(chain, sound));
    ExpectConsistent(sound);
    EXPECT_EQ(sound.channels, 2);
    EXPECT_EQ(sound.samplesPerSec, 44100u);
    EXPECT_EQ(sound.frameCount, 44100u + 3000u);
    const Bytes expected = Concatenate(firstDecoded, secondDecoded);
    ASSERT_EQ(sound.byteCount, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sound.data));
}

TEST_F(OggLoaderTest, AChainWhoseLinksDifferIsRefused) {
    if (!kVorbisToolsRun) {
        GTEST_SKIP() << "oggenc and oggdec cannot be started from Windows";
    }
    const std::string first = EncodeOurs("first", 2, 44100, 16, 44100);
    const struct {
        const char* name;
        uint16_t channels;
        uint32_t rate;
    } cases[] = {{"other rate", 2, 22050}, {"other channels", 1, 44100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string second = EncodeWithOggenc(c.name, c.channels, c.rate, 3000, 2);
        // In either order: the first link alone must not decide.
        ExpectRefused(WriteFile(std::string(c.name) + " after.ogg",
                                Concatenate(ReadFileBytes(first), ReadFileBytes(second))));
        ExpectRefused(WriteFile(std::string(c.name) + " before.ogg",
                                Concatenate(ReadFileBytes(second), ReadFileBytes(first))));
    }
}

// Vorbis's channel order, each channel written as the side it belongs to: L or R, or C for
// one shared by both sides at half weight (centres and the LFE). Beyond eight channels the
// order is the application's, and every channel goes to both sides.
TEST_F(OggLoaderTest, MoreThanTwoChannelsAreMixedDownToStereo) {
    if (!kVorbisToolsRun) {
        GTEST_SKIP() << "oggenc and oggdec cannot be started from Windows";
    }
    const std::vector<std::string> layouts = {"LCR",     "LRLR",     "LCRLR",    "LCRLRC",
                                              "LCRLRCC", "LCRLRLRC", "CCCCCCCCC"};
    for (const std::string& layout : layouts) {
        const int channels = static_cast<int>(layout.size());
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const std::string path =
            EncodeWithOggenc(std::to_string(channels) + "ch", static_cast<uint16_t>(channels),
                             44100, 2000, 3, static_cast<uint32_t>(channels));
        const Reference reference = DecodeWithVorbisfile(path);
        ASSERT_TRUE(reference.opened);
        ASSERT_EQ(reference.channels, channels);
        const size_t frames = reference.bytes.size() / (2 * static_cast<size_t>(channels));

        Bytes expected;
        for (size_t f = 0; f < frames; ++f) {
            int32_t left = 0;
            int32_t right = 0;
            int32_t leftWeights = 0;
            int32_t rightWeights = 0;
            for (int c = 0; c < channels; ++c) {
                const int32_t sample = S16At(reference.bytes, f * channels + c);
                const int32_t toLeft = layout[c] == 'L' ? 2 : layout[c] == 'C' ? 1 : 0;
                const int32_t toRight = layout[c] == 'R' ? 2 : layout[c] == 'C' ? 1 : 0;
                left += toLeft * sample;
                right += toRight * sample;
                leftWeights += toLeft;
                rightWeights += toRight;
            }
            AppendS16(expected, left / leftWeights);
            AppendS16(expected, right / rightWeights);
        }

        ReleasePcmSound(sound);
        ASSERT_TRUE(LoadOggFile(path, sound));
        ExpectConsistent(sound);
        EXPECT_EQ(sound.channels, 2);
        EXPECT_EQ(sound.samplesPerSec, 44100u);
        EXPECT_EQ(sound.frameCount, 2000u);
        ASSERT_EQ(sound.byteCount, expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sound.data));
    }
}

// The length comes from the last granule position; the decoder may yield more or fewer
// samples than it claims. The sound keeps the declared length: excess dropped, shortfall
// silent.
TEST_F(OggLoaderTest, TheDeclaredLengthBoundsTheDecodedSamples) {
    // Fresh blocks come filled with junk, so that a tail left unwritten shows.
    FillFreshBlocks(0x5A);
    // Several pages, so that the length is not taken from the one page's own samples.
    const std::string original = EncodeOurs("original", 2, 44100, 16, 44100);
    const Bytes bytes = ReadFileBytes(original);
    const int64_t frames = DecodeWithVorbisfile(original).declaredFrames;
    ASSERT_EQ(frames, 44100);
    for (const int64_t change : {1000, -100, -1000, -3000}) {
        SCOPED_TRACE("granule position changed by " + std::to_string(change));
        Bytes changed = bytes;
        ASSERT_TRUE(SetLastGranulePosition(changed, frames + change));
        const std::string path = WriteFile("changed.ogg", changed);
        const Reference reference = DecodeWithVorbisfile(path);
        ASSERT_EQ(reference.declaredFrames, frames + change);

        ReleasePcmSound(sound);
        ASSERT_TRUE(LoadOggFile(path, sound));
        ExpectConsistent(sound);
        ASSERT_EQ(sound.frameCount, frames + change);
        Bytes expected = reference.bytes;
        expected.resize(sound.byteCount, 0);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sound.data));
    }

    // Two of our own files end to end share serial number 1, so vorbisfile sees one link of
    // the first file's length but decodes both.
    const std::string twice = WriteFile("twice.ogg", Concatenate(bytes, bytes));
    const Reference reference = DecodeWithVorbisfile(twice);
    ASSERT_EQ(reference.declaredFrames, frames);
    ASSERT_GT(reference.bytes.size(), uint64_t{44100} * 4);
    ReleasePcmSound(sound);
    ASSERT_TRUE(LoadOggFile(twice, sound));
    ExpectConsistent(sound);
    ASSERT_EQ(sound.frameCount, 44100u);
    EXPECT_TRUE(std::equal(sound.data, sound.data + sound.byteCount, reference.bytes.begin()));

    // 2^31 stereo frames are 8 GiB: more than the sound's byte count holds. 2^28 would fit
    // (1 GiB), but no file of this size can decode to that many: believed, a few kilobytes
    // would cost a gibibyte of memory.
    for (const int shift : {31, 28}) {
        Bytes huge = bytes;
        ASSERT_TRUE(SetLastGranulePosition(huge, int64_t{1} << shift));
        ExpectRefused(WriteFile("huge.ogg", huge));
    }
    FillFreshBlocks(0);
}

// Cut inside the headers, the file is refused; cut later, it loads the pages that are whole,
// as the whole file begins, and never more than the sound.
TEST_F(OggLoaderTest, ATruncatedFileLoadsItsWholePagesOrIsRefused) {
    const std::string wholePath = EncodeOurs("whole", 2, 44100, 16, 44100);
    const Bytes bytes = ReadFileBytes(wholePath);
    ASSERT_GT(bytes.size(), 8000u);
    ASSERT_TRUE(LoadOggFile(wholePath, sound));
    ASSERT_EQ(sound.frameCount, 44100u);
    const Bytes whole(sound.data, sound.data + sound.byteCount);
    const struct {
        size_t length;
        bool loads;
    } cuts[] = {{20, false},
                {200, false},
                {bytes.size() / 2, true},
                {bytes.size() - 1000, true},
                {bytes.size() - 1, true}};
    for (const auto& cut : cuts) {
        SCOPED_TRACE("cut to " + std::to_string(cut.length) + " bytes");
        const std::string path =
            WriteFile("cut.ogg", Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut.length)));
        ReleasePcmSound(sound);
        uint8_t notOwned = 0;
        sound.data = &notOwned;
        ASSERT_EQ(LoadOggFile(path, sound), cut.loads);
        if (!cut.loads) {
            EXPECT_EQ(sound.data, nullptr);
            continue;
        }
        ExpectConsistent(sound);
        EXPECT_GT(sound.frameCount, 0u);
        ASSERT_LT(sound.frameCount, 44100u) << "the page cut short was counted";
        EXPECT_TRUE(Bytes(sound.data, sound.data + sound.byteCount) ==
                    Bytes(whole.begin(), whole.begin() + sound.byteCount));
    }
}

// The decoder seeks a stream in memory to its end and back to find its length: a stream cut
// anywhere is read there as the same bytes are from a file.
TEST_F(OggLoaderTest, ACutStreamInMemoryLoadsAsTheCutFileDoes) {
    const Bytes bytes = ReadFileBytes(EncodeOurs("cutmemory", 2, 44100, 16, 44100));
    ASSERT_GT(bytes.size(), 8000u);
    for (const size_t length : {size_t{1}, size_t{58}, size_t{200}, size_t{4000}, bytes.size() / 2,
                                bytes.size() - 1, bytes.size()}) {
        SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
        ReleasePcmSound(sound);
        const bool fromFile = LoadOggFile(WriteFile("cutmemory.ogg", cut), sound);
        PcmSound fromMemory;
        ASSERT_EQ(LoadOggBytes(cut, fromMemory), fromFile);
        if (!fromFile) {
            EXPECT_EQ(fromMemory.data, nullptr);
            continue;
        }
        ExpectConsistent(fromMemory);
        EXPECT_EQ(fromMemory.frameCount, sound.frameCount);
        EXPECT_TRUE(Bytes(fromMemory.data, fromMemory.data + fromMemory.byteCount) ==
                    Bytes(sound.data, sound.data + sound.byteCount));
        ReleasePcmSound(fromMemory);
    }
}

TEST_F(OggLoaderTest, FilesThatAreNotOggVorbisAreRefused) {
    ExpectRefused(folder + "/missing.ogg");
    ExpectRefused(folder);
    ExpectRefused(WriteFile("empty.ogg", {}));
    ExpectRefused(WriteFile("sound.ogg", MakeSmallWav(2, 16, 44100)));
    ExpectRefused(WriteFile("text.ogg", TextBytes("OggS, but only in name")));
#if defined(_WIN32)
    // A device is no file either.
    ExpectRefused("\\\\.\\NUL");
#else
    // A FIFO put where the .ogg was would wait for a writer for ever if it were opened plainly.
    const std::string fifo = folder + "/fifo.ogg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ExpectRefused(fifo);
#endif
}

}  // namespace
