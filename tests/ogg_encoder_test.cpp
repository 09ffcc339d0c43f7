#include "batch/ogg_encoder.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "batch/wav_reader.h"
#include "tests/support/ordinary_user_child.h"
#if !defined(_WIN32)
#include "tests/support/posix/size_limit_child.h"
#endif
#include "tests/support/wav_fixture.h"


namespace {

using namespace fixture;

struct Decoded {
    bool opened = false;
    int channels = 0;
    long rate = 0;
    int64_t frames = -1;  // as the stream declares
    std::vector<std::string> comments;
    std::vector<float> samples;  // interleaved, as decoded
};

Decoded DecodeOgg(const std::string& path) {
    Decoded decoded;
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) {
        return decoded;
    }
    decoded.opened = true;
    const vorbis_info* info = ov_info(&file, -1);
    decoded.channels = info->channels;
    decoded.rate = info->rate;
    decoded.frames = ov_pcm_total(&file, -1);
    const vorbis_comment* comment = ov_comment(&file, -1);
    for (int i = 0; i < comment->comments; ++i) {
        decoded.comments.emplace_back(comment->user_comments[i], comment->comment_lengths[i]);
    }
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        const long frames = ov_read_float(&file, &pcm, 4096, &section);
        if (frames <= 0) {
            break;
        }
        for (long j = 0; j < frames; ++j) {
            for (int c = 0; c < decoded.channels; ++c) {
                decoded.samples.push_back(pcm[c][j]);
            }
        }
    }
    ov_clear(&file);
    return decoded;
}

struct PageInfo {
    int serial;
    bool beginsStream;
    bool endsStream;
    bool continued;
    int64_t granulePosition;
    int packetsCompleted;
};

std::vector<PageInfo> ReadPages(const std::string& path) {
    const Bytes bytes = ReadFileBytes(path);
    std::vector<PageInfo> pages;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    ogg_stream_state stream;
    bool streamStarted = false;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!streamStarted) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            streamStarted = true;
        }
        ogg_stream_pagein(&stream, &page);
        int packets = 0;
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            ++packets;
        }
        pages.push_back({ogg_page_serialno(&page), ogg_page_bos(&page) != 0,
                         ogg_page_eos(&page) != 0, ogg_page_continued(&page) != 0,
                         ogg_page_granulepos(&page), packets});
    }
    if (streamStarted) {
        ogg_stream_clear(&stream);
    }
    ogg_sync_clear(&sync);
    return pages;
}

// One logical stream, serial 1; the three headers complete on pages that carry nothing
// else; only the last page ends the stream.
void ExpectStreamLayout(const std::vector<PageInfo>& pages) {
    ASSERT_GE(pages.size(), 2u);
    EXPECT_TRUE(pages.front().beginsStream);
    int packets = 0;
    size_t lastHeaderPage = pages.size();
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i));
        EXPECT_EQ(pages[i].serial, 1);
        EXPECT_EQ(pages[i].endsStream, i + 1 == pages.size());
        EXPECT_EQ(pages[i].beginsStream, i == 0);
        packets += pages[i].packetsCompleted;
        if (lastHeaderPage == pages.size() && packets >= 3) {
            lastHeaderPage = i;
            EXPECT_EQ(packets, 3) << "audio shares a page with the headers";
            EXPECT_EQ(pages[i].granulePosition, 0);
        }
    }
    ASSERT_LT(lastHeaderPage + 1, pages.size());
    EXPECT_FALSE(pages[lastHeaderPage + 1].continued);
}

struct Outcome {
    bool result;
    int32_t percent;
};

Outcome Encode(const std::string& oggPath, PcmSound& sound, float quality, bool stop = false) {
    const std::atomic<bool> stopFlag{stop};
    std::atomic<int32_t> percent{-1};
    const bool result = EncodeOggVorbis(oggPath, sound, quality, stopFlag, percent);
    return {result, percent.load()};
}

class OggEncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = MakeTempFolder();
        ASSERT_FALSE(folder.empty());
        wavPath = folder + "/sound.wav";
        oggPath = folder + "/sound.ogg";
    }
    void TearDown() override {
        ReleasePcmSound(sound);
        RemoveFolder(folder);
    }

    // Writes the WAV file and reads it back into sound, as the batch job does.
    void LoadSound(uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data) {
        ReleasePcmSound(sound);
        ASSERT_TRUE(WriteFileBytes(wavPath, MakeWavFile(channels, rate, bits, data)));
        ASSERT_TRUE(ReadWavFile(wavPath, sound));
    }

    std::string folder;
    std::string wavPath;
    std::string oggPath;
    PcmSound sound;
};

struct RoundTripCase {
    const char* name;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    uint32_t dataBytes;
    float quality;
};

TEST_F(OggEncoderTest, RoundTripsThroughVorbisfile) {
    const RoundTripCase cases[] = {
        {"16-bit stereo 44100 Hz", 2, 44100, 16, 176400, 0.1f},
        {"16-bit mono 48000 Hz", 1, 48000, 16, 96000, 1.0f},
        {"8-bit stereo 22050 Hz", 2, 22050, 8, 44100, 0.5f},
        {"8-bit mono 11025 Hz", 1, 11025, 8, 11025, 0.3f},
        {"odd data size, the last byte no whole frame", 2, 44100, 16, 1001, 0.1f},
        {"no samples", 2, 44100, 16, 0, 0.1f},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t frames = c.dataBytes / (c.channels * c.bits / 8);
        Bytes data = MakeNoise(frames, c.channels, c.bits, 5);
        data.resize(c.dataBytes, 0);
        LoadSound(c.channels, c.rate, c.bits, data);

        const Outcome outcome = Encode(oggPath, sound, c.quality);
        ASSERT_TRUE(outcome.result);
        EXPECT_EQ(outcome.percent, 100);
        EXPECT_EQ(sound.readPos, sound.byteCount);

        const Decoded decoded = DecodeOgg(oggPath);
        ASSERT_TRUE(decoded.opened);
        EXPECT_EQ(decoded.channels, c.channels);
        EXPECT_EQ(decoded.rate, static_cast<long>(c.rate));
        EXPECT_EQ(decoded.frames, static_cast<int64_t>(sound.frameCount));
        EXPECT_EQ(decoded.samples.size(), size_t{sound.frameCount} * c.channels);
        EXPECT_EQ(decoded.comments, std::vector<std::string>{"ENCODER=Quillbarrow.exe"});
        ExpectStreamLayout(ReadPages(oggPath));
        EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"sound.ogg", "sound.wav"}));
    }
}

TEST_F(OggEncoderTest, LowerQualityGivesSmallerFile) {
    LoadSound(2, 44100, 16, MakeNoise(88200, 2, 16, 9));
    const float qualities[] = {0.1f, 0.4f, 0.7f, 1.0f};
    size_t previousSize = 0;
    for (float quality : qualities) {
        SCOPED_TRACE(quality);
        sound.readPos = 0;
        ASSERT_TRUE(Encode(oggPath, sound, quality).result);
        const size_t size = ReadFileBytes(oggPath).size();
        EXPECT_GT(size, previousSize);
        previousSize = size;
    }
}

// Each encoding keeps its quality, samples and progress to itself: several at once, each at a
// quality of its own, write the very bytes that one after the other do.
TEST_F(OggEncoderTest, EncodingsAtOnceWriteWhatEncodingsOneAfterAnotherWrite) {
    struct Source {
        uint16_t channels;
        uint16_t bits;
        uint32_t rate;
        float quality;
    } sources[] = {
        {2, 16, 44100, 0.1f},
        {1, 16, 22050, 1.0f},
        {2, 8, 32000, 0.5f},
        {1, 8, 8000, 0.3f},
    };
    constexpr size_t count = std::size(sources);
    PcmSound sounds[count];
    for (size_t i = 0; i < count; ++i) {
        const Source& s = sources[i];
        const std::string path = folder + "/in" + std::to_string(i) + ".wav";
        ASSERT_TRUE(WriteFileBytes(path, MakeWavFile(s.channels, s.rate, s.bits,
                                                     MakeNoise(s.rate * 2, s.channels, s.bits,
                                                               static_cast<uint32_t>(i)))));
        ASSERT_TRUE(ReadWavFile(path, sounds[i]));
    }
    auto oggOf = [&](const char* kind, size_t i) {
        return folder + "/" + kind + std::to_string(i) + ".ogg";
    };
    const std::atomic<bool> noStop{false};
    std::atomic<int32_t> percents[count];
    for (size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(
            EncodeOggVorbis(oggOf("alone", i), sounds[i], sources[i].quality, noStop, percents[i]));
        sounds[i].readPos = 0;
    }
    bool results[count] = {};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            results[i] = EncodeOggVorbis(oggOf("together", i), sounds[i], sources[i].quality,
                                         noStop, percents[i]);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(results[i]);
        EXPECT_EQ(percents[i].load(), 100);
        EXPECT_EQ(ReadFileBytes(oggOf("together", i)), ReadFileBytes(oggOf("alone", i)));
        ReleasePcmSound(sounds[i]);
    }
}

// oggenc reads -q with sscanf("%f") into a float and scales it as
// quality = (float)(value * 0.1), the product taken in double. The argument for a quality is
// thus 10 × quality written out; the comparison is fair only if that gives back the very same
// float, which holds for every quality the settings offer.
std::string OggencQualityArgument(float quality) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(quality) * 10.0);
    return text;
}

float OggencQuality(const std::string& argument) {
    return static_cast<float>(std::strtof(argument.c_str(), nullptr) * 0.1);
}

struct PeerCase {
    const char* name;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    float quality;
};

TEST_F(OggEncoderTest, DecodesLikeOggencAfterTheFirstBlock) {
    if (RunProgram({"oggenc", "--version"}) != 0) {
        GTEST_SKIP() << "oggenc (vorbis-tools) is not installed";
    }
    const PeerCase cases[] = {
        {"16-bit stereo, quality 0.1", 2, 44100, 16, 0.1f},
        {"16-bit stereo, quality 1.0", 2, 44100, 16, 1.0f},
        {"16-bit mono, quality 0.5", 1, 32000, 16, 0.5f},
        {"8-bit stereo, quality 0.3", 2, 22050, 8, 0.3f},
    };
    // libvorbis shapes the first block by how much audio the first call brings, and oggenc
    // brings 1024 frames where we bring a piece of 1024 bytes; after that all must agree.
    const size_t firstCompared = 2048;
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Three seconds and a bit, so that the end falls inside a block.
        const uint32_t frames = c.rate * 3 + 777;
        LoadSound(c.channels, c.rate, c.bits, MakeNoise(frames, c.channels, c.bits, 21));
        ASSERT_TRUE(Encode(oggPath, sound, c.quality).result);

        const std::string argument = OggencQualityArgument(c.quality);
        ASSERT_EQ(OggencQuality(argument), c.quality);
        const std::string peerPath = folder + "/peer.ogg";
        ASSERT_EQ(RunProgram({"oggenc", "-Q", "-q", argument, "-o", peerPath, wavPath}), 0);

        const Decoded ours = DecodeOgg(oggPath);
        const Decoded peer = DecodeOgg(peerPath);
        ASSERT_TRUE(ours.opened);
        ASSERT_TRUE(peer.opened);
        EXPECT_EQ(ours.frames, peer.frames);
        EXPECT_EQ(ours.frames, static_cast<int64_t>(frames));
        ASSERT_EQ(ours.samples.size(), peer.samples.size());
        size_t firstDifference = ours.samples.size();
        for (size_t i = firstCompared * c.channels; i < ours.samples.size(); ++i) {
            if (ours.samples[i] != peer.samples[i]) {
                firstDifference = i;
                break;
            }
        }
        EXPECT_EQ(firstDifference, ours.samples.size())
            << "first differing frame " << firstDifference / c.channels;
    }
}

// The percent as the encoder reports it after each piece of 1024 bytes, down to the empty
// piece that ends the input.
std::vector<int32_t> PercentsAfterPieces(PcmSound& sound) {
    std::vector<int32_t> percents;
    int16_t piece[512];
    for (;;) {
        const uint32_t n = PullSamples16(sound, sizeof piece, piece);
        percents.push_back(ComputeEncodePercent(sound));
        if (n == 0) {
            return percents;
        }
    }
}

PcmSound SoundOver(Bytes& data, int32_t channels, int32_t bits) {
    PcmSound sound;
    sound.channels = channels;
    sound.samplesPerSec = 44100;
    sound.bitsPerSample = bits;
    sound.byteCount = static_cast<uint32_t>(data.size());
    sound.frameCount = sound.byteCount * 8u / static_cast<uint32_t>(bits) / channels;
    sound.data = data.data();
    return sound;
}

struct PercentCase {
    const char* name;
    int32_t channels;
    int32_t bits;
    uint32_t dataBytes;
    size_t pieces;  // percents reported, the empty piece that ends the input among them
    std::vector<int32_t> first, last;
    int32_t maxStep;
};

// After every piece the share of the bytes consumed, rounded down: never down, never more
// than maxStep at a time, and 100 once all is consumed.
TEST(EncodePercentTest, RisesWithTheBytesConsumedToOneHundred) {
    const PercentCase cases[] = {
        // 172 pieces of 1024 bytes, one of 272, then the empty one.
        {"one second of 16-bit stereo", 2, 16, 176400, 174, {0, 1, 1, 2, 2, 3}, {99, 99, 100, 100},
         1},
        // A piece of 512 frames is 1.16 % of the second, whatever the source's bits.
        {"one second of 8-bit mono", 1, 8, 44100, 88, {1, 2, 3, 4, 5, 6, 8}, {98, 99, 100, 100},
         2},
        {"one second of 16-bit mono", 1, 16, 88200, 88, {1, 2, 3, 4, 5, 6, 8}, {98, 99, 100, 100},
         2},
        // Past 42.9 million bytes the product no longer fits 32 bits.
        {"sixty million bytes", 2, 16, 60000000, 58595, {0, 0, 0}, {99, 100, 100}, 1},
        {"no samples", 2, 16, 0, 1, {100}, {100}, 0},
    };
    for (const PercentCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data(c.dataBytes, c.bits == 8 ? 128 : 0);
        PcmSound sound = SoundOver(data, c.channels, c.bits);
        const std::vector<int32_t> percents = PercentsAfterPieces(sound);
        ASSERT_EQ(percents.size(), c.pieces);
        EXPECT_EQ(std::vector<int32_t>(percents.begin(), percents.begin() + c.first.size()),
                  c.first);
        EXPECT_EQ(std::vector<int32_t>(percents.end() - c.last.size(), percents.end()), c.last);
        for (size_t i = 1; i < percents.size(); ++i) {
            ASSERT_GE(percents[i], percents[i - 1]) << "after piece " << i;
            ASSERT_LE(percents[i], percents[i - 1] + c.maxStep) << "after piece " << i;
        }
    }
}

// The pages that fault on purpose, the child processes, file modes, ordinary users and file
// size limits below are Linux's; on Windows the encodings above stand alone.
#if !defined(_WIN32)
// In a child process that faults on purpose: the samples in fresh pages of their own, those
// from byte protectFrom on (a page boundary) unreadable until handler makes them readable
// again; the sound over them. Ends the child with 3 when that cannot be set up.
PcmSound SoundInFaultingPages(const Bytes& samples, int32_t channels, int32_t bits,
                              size_t protectFrom, void (*handler)(int, siginfo_t*, void*)) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t mapped = (samples.size() + page - 1) / page * page;
    void* memory =
        mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        _exit(3);
    }
    uint8_t* data = static_cast<uint8_t*>(memory);
    std::copy(samples.begin(), samples.end(), data);
    struct sigaction action = {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSEGV, &action, nullptr) != 0 ||
        mprotect(data + protectFrom, mapped - protectFrom, PROT_NONE) != 0) {
        _exit(3);
    }
    PcmSound sound;
    sound.channels = channels;
    sound.samplesPerSec = 44100;
    sound.bitsPerSample = bits;
    sound.byteCount = static_cast<uint32_t>(samples.size());
    sound.frameCount = sound.byteCount * 8u / static_cast<uint32_t>(bits * channels);
    sound.data = data;
    return sound;
}

// The percent that the encoder itself reports while it encodes. Every page of the sound's
// samples starts unreadable; the encoder's first touch of a page records the percent reported
// so far and makes the page readable again, so the figures come at known points, without timing.
std::atomic<int32_t>* touchedPercent = nullptr;
uint8_t* touchedData = nullptr;
size_t touchedPageSize = 0;
size_t touchedPages = 0;
int32_t percentAtTouch[100];
int touches = 0;

void RecordTouch(int, siginfo_t* info, void*) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t start = reinterpret_cast<uintptr_t>(touchedData);
    const size_t page = at >= start ? (at - start) / touchedPageSize : touchedPages;
    if (page >= touchedPages || touches >= 100) {
        signal(SIGSEGV, SIG_DFL);  // a fault of its own: let it crash
        return;
    }
    percentAtTouch[touches++] = touchedPercent->load(std::memory_order_relaxed);
    mprotect(touchedData + page * touchedPageSize, touchedPageSize, PROT_READ | PROT_WRITE);
}

// Encodes a sound of exactly 100 pages in a child process, which keeps the handler and the
// mapping away from other tests, and gives the percent at the first touch of each page; empty
// when the encoding failed or did not end at 100.
std::vector<int32_t> PercentsAtEachHundredth(const std::string& oggPath, int32_t channels,
                                             int32_t bits) {
    int ends[2];
    if (pipe(ends) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        touchedPageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        touchedPages = 100;
        const size_t bytes = touchedPages * touchedPageSize;
        const uint32_t frames = static_cast<uint32_t>(bytes / (channels * bits / 8));
        PcmSound sound = SoundInFaultingPages(MakeNoise(frames, channels, bits, 12), channels,
                                              bits, 0, RecordTouch);
        touchedData = sound.data;
        std::atomic<int32_t> percent{-1};
        touchedPercent = &percent;
        const std::atomic<bool> noStop{false};
        const bool result = EncodeOggVorbis(oggPath, sound, 0.1f, noStop, percent);
        const ssize_t written = write(ends[1], percentAtTouch, sizeof(int32_t) * touches);
        _exit(result && percent.load() == 100 && written >= 0 ? 0 : 1);
    }
    close(ends[1]);
    std::vector<int32_t> percents;
    int32_t value = 0;
    while (child > 0 && read(ends[0], &value, sizeof value) == sizeof value) {
        percents.push_back(value);
    }
    close(ends[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return {};
    }
    return percents;
}

// The window's bar follows the file: when the encoder first reads the k-th hundredth of the
// sound, it has reported k percent.
TEST_F(OggEncoderTest, ThePercentFollowsTheEncodingAsItGoes) {
    std::vector<int32_t> hundredths;
    for (int32_t k = 0; k < 100; ++k) {
        hundredths.push_back(k);
    }
    const struct {
        int32_t channels, bits;
    } formats[] = {{2, 16}, {1, 16}, {2, 8}, {1, 8}};
    for (const auto& format : formats) {
        SCOPED_TRACE(std::to_string(format.channels) + " channels, " +
                     std::to_string(format.bits) + " bits");
        EXPECT_EQ(PercentsAtEachHundredth(oggPath, format.channels, format.bits), hundredths);
    }
}

#endif

const Bytes kPreviousOgg = {'O', 'g', 'g', 'S', 'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'};

enum class Previous { None, Writable, ReadOnly };
enum class Target { Beside, InMissingFolder, InReadOnlyFolder };

struct FailureCase {
    const char* name;
    uint32_t rate;
    float quality;
    bool stop;
    Previous previous;
    Target target;
};

#if !defined(_WIN32)
// Each case encodes as an ordinary user, for whom permissions count.
TEST_F(OggEncoderTest, FailureLeavesThePreviousFileAndNothingElse) {
    const FailureCase cases[] = {
        {"rate 0 refused", 0, 0.5f, false, Previous::None, Target::Beside},
        {"rate 1,000,000 refused, previous file kept", 1000000, 0.5f, false, Previous::Writable,
         Target::Beside},
        {"quality -0.5 refused", 44100, -0.5f, false, Previous::None, Target::Beside},
        {"quality -0.5 refused, previous file kept", 44100, -0.5f, false, Previous::Writable,
         Target::Beside},
        {"stopped", 44100, 0.5f, true, Previous::None, Target::Beside},
        {"stopped, previous file kept", 44100, 0.5f, true, Previous::Writable, Target::Beside},
        {"read-only previous file", 44100, 0.5f, false, Previous::ReadOnly, Target::Beside},
        {"no such folder", 44100, 0.5f, false, Previous::None, Target::InMissingFolder},
        {"read-only folder", 44100, 0.5f, false, Previous::None, Target::InReadOnlyFolder},
    };
    const std::string readOnlyFolder = folder + "/read-only";
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(oggPath.c_str());
        rmdir(readOnlyFolder.c_str());
        LoadSound(2, c.rate, 16, MakeNoise(44100, 2, 16, 1));
        std::vector<std::string> expected = {"sound.wav"};
        if (c.previous != Previous::None) {
            ASSERT_TRUE(WriteFileBytes(oggPath, kPreviousOgg));
            ASSERT_EQ(chmod(oggPath.c_str(), c.previous == Previous::ReadOnly ? 0444 : 0644), 0);
            expected = {"sound.ogg", "sound.wav"};
        }
        std::string target = oggPath;
        if (c.target == Target::InMissingFolder) {
            target = folder + "/absent/sound.ogg";
        } else if (c.target == Target::InReadOnlyFolder) {
            ASSERT_EQ(mkdir(readOnlyFolder.c_str(), 0555), 0);
            target = readOnlyFolder + "/sound.ogg";
            expected.insert(expected.begin(), "read-only");
        }
        // The child's exit code: 1 for true, 2 for a percent other than 100, 4 for a sound
        // that was read from, as the stop flag is polled before the first piece is pulled.
        const int outcome = fixture::RunAsOrdinaryUser(folder, [&] {
            const Outcome encoded = Encode(target, sound, c.quality, c.stop);
            return (encoded.result ? 1 : 0) | (encoded.percent != 100 ? 2 : 0) |
                   (sound.readPos != 0 ? 4 : 0);
        });
        EXPECT_EQ(outcome, 0);
        EXPECT_EQ(ListFolder(folder), expected);
        if (c.previous != Previous::None) {
            EXPECT_EQ(ReadFileBytes(oggPath), kPreviousOgg);
        }
        if (c.target == Target::InReadOnlyFolder) {
            EXPECT_TRUE(ListFolder(readOnlyFolder).empty());
        }
    }
}

// The permission bits, or ~0 when there is no such file.
mode_t ModeOf(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : ~mode_t{0};
}

TEST_F(OggEncoderTest, ReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
    LoadSound(1, 44100, 16, MakeNoise(4410, 1, 16, 2));
    const mode_t previousMask = umask(027);
    const bool created = Encode(oggPath, sound, 0.5f).result;
    const mode_t createdMode = ModeOf(oggPath);
    chmod(oggPath.c_str(), 0604);
    sound.readPos = 0;
    const bool replaced = Encode(oggPath, sound, 0.5f).result;
    umask(previousMask);
    EXPECT_TRUE(created);
    EXPECT_EQ(createdMode, 0640u);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(ModeOf(oggPath), 0604u);
    EXPECT_TRUE(DecodeOgg(oggPath).opened);
}

// The stop hook for a stop in the middle: the sound's second half lies in pages that cannot
// be read; the encoder's first touch of them sets the stop flag from the fault handler and
// makes the pages readable again, so the stop arrives at a known point, without timing.
std::atomic<bool> stopOnFault{false};
uint8_t* protectedPages = nullptr;
size_t protectedLength = 0;

void SetStopOnFault(int, siginfo_t*, void*) {
    stopOnFault.store(true, std::memory_order_relaxed);
    mprotect(protectedPages, protectedLength, PROT_READ | PROT_WRITE);
}

// Runs in a child process, which keeps the handler and the mapping away from other tests.
// Exit code 0: false, percent 100, and the stop seen within one piece past the middle.
int EncodeStoppingInTheMiddle(const std::string& oggPath, const Bytes& samples) {
    const pid_t child = fork();
    if (child == 0) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t mapped = (samples.size() + page - 1) / page * page;
        const size_t middle = mapped / 2 / page * page;
        PcmSound sound = SoundInFaultingPages(samples, 2, 16, middle, SetStopOnFault);
        protectedPages = sound.data + middle;
        protectedLength = mapped - middle;
        std::atomic<int32_t> percent{-1};
        const bool result = EncodeOggVorbis(oggPath, sound, 0.5f, stopOnFault, percent);
        const bool stoppedInTime = sound.readPos > middle && sound.readPos <= middle + 1024;
        _exit(result ? 1 : percent.load() != 100 ? 2 : !stoppedInTime ? 4 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST_F(OggEncoderTest, StopInTheMiddleLeavesThePreviousFileAndNothingElse) {
    const Bytes samples = MakeNoise(88200, 2, 16, 8);  // two seconds: many audio pages first
    ASSERT_TRUE(WriteFileBytes(oggPath, kPreviousOgg));
    EXPECT_EQ(EncodeStoppingInTheMiddle(oggPath, samples), 0);
    EXPECT_EQ(ReadFileBytes(oggPath), kPreviousOgg);
    EXPECT_EQ(ListFolder(folder), std::vector<std::string>{"sound.ogg"});
}

// Encodes in a child process whose files may not grow beyond limit bytes. With SIGXFSZ
// ignored the writes past it fail with EFBIG, which works even as root. The child's exit
// code is 0 when the encoder gave false and set the percent to 100.
int EncodeUnderFileSizeLimit(const std::string& oggPath, PcmSound& sound, rlim_t limit) {
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
            _exit(3);
        }
        const Outcome outcome = Encode(oggPath, sound, 0.5f);
        _exit(outcome.result ? 1 : outcome.percent == 100 ? 0 : 2);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST_F(OggEncoderTest, FailedWriteLeavesNothingBehind) {
    LoadSound(2, 44100, 16, MakeNoise(441000, 2, 16, 4));
    ASSERT_TRUE(Encode(oggPath, sound, 0.5f).result);
    const rlim_t fullSize = ReadFileBytes(oggPath).size();
    ASSERT_GT(fullSize, 65536u);

    struct LimitCase {
        const char* name;
        rlim_t limit;
    };
    // A page in the middle, and the last buffered bytes that only the final flush writes.
    const LimitCase cases[] = {{"limit in the middle", 16384},
                               {"limit one byte short", fullSize - 1}};
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileBytes(oggPath, kPreviousOgg));
        sound.readPos = 0;
        EXPECT_EQ(EncodeUnderFileSizeLimit(oggPath, sound, c.limit), 0);
        EXPECT_EQ(ReadFileBytes(oggPath), kPreviousOgg);
        EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"sound.ogg", "sound.wav"}));
    }
}

// The size of a file without a name on the folder's file system that process pid holds open;
// -1 when it holds none.
off_t UnnamedFileSize(pid_t pid, const std::string& folder) {
    struct stat folderStatus;
    if (stat(folder.c_str(), &folderStatus) != 0) {
        return -1;
    }
    std::error_code error;
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
        struct stat status;
        if (stat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_nlink == 0 && status.st_dev == folderStatus.st_dev) {
            return status.st_size;
        }
    }
    return -1;
}

TEST_F(OggEncoderTest, KillInTheMiddleLeavesTheFolderAsItWas) {
    LoadSound(2, 44100, 16, MakeNoise(88200, 2, 16, 6));
    ASSERT_TRUE(Encode(oggPath, sound, 0.5f).result);
    const rlim_t middle = ReadFileBytes(oggPath).size() / 2;
    ASSERT_TRUE(WriteFileBytes(oggPath, kPreviousOgg));
    const std::vector<std::string> entries = {"sound.ogg", "sound.wav"};
    sound.readPos = 0;

    const pid_t child =
        fixture::StartChildHeldAtSizeLimit(middle, [&] { Encode(oggPath, sound, 0.5f); });
    ASSERT_GT(child, 0);
    // Half the stream is written, and under no name.
    EXPECT_EQ(UnnamedFileSize(child, folder), static_cast<off_t>(middle));
    EXPECT_EQ(ListFolder(folder), entries);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    EXPECT_EQ(ListFolder(folder), entries);
    EXPECT_EQ(ReadFileBytes(oggPath), kPreviousOgg);
}

#endif

// The window's encodings for listening stay in memory and must be the very stream the
// conversion writes at that quality; a stop gives nothing, as it leaves no file.
TEST_F(OggEncoderTest, InMemoryStreamIsTheFileByteForByte) {
    const RoundTripCase cases[] = {
        {"16-bit stereo 44100 Hz", 2, 44100, 16, 176400, 0.1f},
        {"16-bit mono 48000 Hz", 1, 48000, 16, 96000, 0.6f},
        {"8-bit stereo 22050 Hz", 2, 22050, 8, 44100, 1.0f},
        {"no samples", 2, 44100, 16, 0, 0.3f},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t frames = c.dataBytes / (c.channels * c.bits / 8);
        LoadSound(c.channels, c.rate, c.bits, MakeNoise(frames, c.channels, c.bits, 3));
        ASSERT_TRUE(Encode(oggPath, sound, c.quality).result);
        sound.readPos = 0;
        const std::atomic<bool> stop{false};
        std::atomic<int32_t> percent{-1};
        std::vector<uint8_t> ogg = {1, 2, 3};  // replaced, not appended to
        ASSERT_TRUE(EncodeOggVorbisToMemory(sound, c.quality, stop, percent, ogg));
        EXPECT_EQ(ogg, ReadFileBytes(oggPath));
        EXPECT_EQ(percent.load(), 100);
        EXPECT_EQ(sound.readPos, sound.byteCount);
    }

    sound.readPos = 0;
    const std::atomic<bool> stop{true};
    std::atomic<int32_t> percent{-1};
    std::vector<uint8_t> ogg = {1, 2, 3};
    OggEncodeFailure failure;
    EXPECT_FALSE(EncodeOggVorbisToMemory(sound, 0.5f, stop, percent, ogg, &failure));
    EXPECT_TRUE(ogg.empty());
    EXPECT_EQ(failure.fault, OggFault::Stopped);
    EXPECT_EQ(percent.load(), 100);
}

}  // namespace
