/*
 * Checks the sample converters, which rewrite a PcmSound in place to another channel count, sample
 * width or rate, and the zeroing allocator. The tests build a sound from literal bytes, convert
 * it, and compare both the bookkeeping fields and the samples with values worked out by hand or by
 * a simple formula. The fixture holds one sound that is freed after the test, so a test that wants
 * a second one must release the first before assigning. Null data and an empty block are different
 * inputs throughout: the first is refused, the second converts.
 */
#include "preview/pcm_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A sound as ReadWavFile would give it: frames from the byte count, data malloc'd.
PcmSound MakeSound(int32_t channels, uint32_t rate, int32_t bits, const Bytes& bytes) {
    PcmSound sound;
    sound.channels = channels;
    sound.samplesPerSec = rate;
    sound.bitsPerSample = bits;
    sound.byteCount = static_cast<uint32_t>(bytes.size());
    // Integer division drops a partial frame, and neither bits nor channels may be zero. Eight
    // bytes of 16-bit stereo give 8 × 8 / 16 / 2 = 2 frames.
    sound.frameCount = static_cast<uint32_t>(bytes.size() * 8 / bits / channels);
    // An empty sound still gets a one-byte block, because null data would make the converters
    // refuse it instead of converting nothing.
    sound.data = static_cast<uint8_t*>(std::malloc(bytes.size() > 0 ? bytes.size() : 1));
    if (!bytes.empty()) {
        std::memcpy(sound.data, bytes.data(), bytes.size());
    }
    return sound;
}

// Copies the bytes out, so a result can still be compared after a later conversion has replaced or
// freed the block.
Bytes DataOf(const PcmSound& sound) {
    return sound.data == nullptr ? Bytes{} : Bytes(sound.data, sound.data + sound.byteCount);
}

// Low byte first, and only the low 16 bits are kept: -3 becomes FD FF.
void AppendS16(Bytes& bytes, int32_t value) {
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// The index counts samples, not frames, so stereo frame i sits at 2 × i and 2 × i + 1. Going
// through uint16_t and then int16_t restores the sign: FD FF is 0xFFFD, which reads as -3.
int32_t S16At(const uint8_t* data, uint64_t sampleIndex) {
    return static_cast<int16_t>(
        static_cast<uint16_t>(data[2 * sampleIndex] | (data[2 * sampleIndex + 1] << 8)));
}

// Frame k of a 16-bit stereo sound: left k, right -k - 1, so every frame is told apart.
Bytes NumberedStereo16(uint32_t frames) {
    Bytes bytes;
    for (uint32_t k = 0; k < frames; ++k) {
        AppendS16(bytes, static_cast<int32_t>(k));
        AppendS16(bytes, -static_cast<int32_t>(k) - 1);
    }
    return bytes;
}

class PcmConversionTest : public ::testing::Test {
protected:
    // Frees whatever block the test left behind, which after a conversion need not be the one
    // MakeSound allocated. A sound with null data, as the refusal tests leave it, goes through
    // here too.
    void TearDown() override { ReleasePcmSound(sound); }
    PcmSound sound;
};

// Follows the byte count through each step: 1000 bytes double to 2000 for stereo, to 4000 for 16
// bits and to 8000 for twice the rate. The same source is then converted by the single call, which
// must agree byte for byte with the three steps.
TEST_F(PcmConversionTest, EightBitMonoReachesTheVoiceFormatStepByStep) {
    Bytes source;
    for (int k = 0; k < 1000; ++k) {
        // As 7 and 256 share no factor, the first 256 frames run through every byte value, and
        // neighbours always differ, so a result shifted by one frame is noticed.
        source.push_back(static_cast<uint8_t>(k * 7 % 256));
    }
    sound = MakeSound(1, 22050, 8, source);

    // Each step makes new data, which nothing has read yet, wherever the old data was read to.
    sound.readPos = 1000;
    ASSERT_TRUE(ConvertChannels(sound, 2));
    EXPECT_EQ(sound.byteCount, 2000u);
    EXPECT_EQ(sound.readPos, 0u);
    sound.readPos = 2000;
    ASSERT_TRUE(ConvertBits(sound, 16));
    EXPECT_EQ(sound.byteCount, 4000u);
    EXPECT_EQ(sound.readPos, 0u);
    sound.readPos = 4000;
    ASSERT_TRUE(ConvertRate(sound, 44100));
    EXPECT_EQ(sound.byteCount, 8000u);
    EXPECT_EQ(sound.frameCount, 2000u);
    EXPECT_EQ(sound.channels, 2);
    EXPECT_EQ(sound.bitsPerSample, 16);
    EXPECT_EQ(sound.samplesPerSec, 44100u);
    EXPECT_EQ(sound.readPos, 0u);
    for (uint32_t i = 0; i < 2000; ++i) {
        // Doubling the rate plays each source frame twice, hence i / 2. Unsigned 8-bit silence is
        // 128, so it is subtracted before scaling: source byte 7 becomes -121 × 256 = -30976.
        const int32_t expected = (source[i / 2] - 128) * 256;
        ASSERT_EQ(S16At(sound.data, 2 * i), expected) << "frame " << i;
        ASSERT_EQ(S16At(sound.data, 2 * i + 1), expected) << "frame " << i;
    }

    PcmSound whole = MakeSound(1, 22050, 8, source);
    EXPECT_TRUE(ConvertPcmSound(whole, 2, 44100, 16));
    EXPECT_EQ(DataOf(whole), DataOf(sound));
    ReleasePcmSound(whole);
}

struct RateCase {
    const char* name;
    int32_t channels;
    int32_t bits;
    uint32_t rate;
    uint32_t frames;
    uint32_t target;
    // Source bytes × target / rate, rounded up, then cut to whole frames. Three 16-bit stereo
    // frames taken from 8000 to 44100 give 12 × 5.5125 = 66.15, so 67, which leaves 64 bytes or 16
    // frames.
    uint32_t expectedBytes;
    // Source frame of each new frame; empty: floor(i × rate / target).
    std::vector<uint32_t> sourceFrames;
};

TEST_F(PcmConversionTest, RateConversionRepeatsTheNearestEarlierFrame) {
    // Written out by hand, so this case does not lean on the formula below. New frame 5 maps to 5
    // × 8000 / 44100 = 0.9, still source frame 0, while frame 6 maps to 1.09 and starts frame 1.
    const std::vector<uint32_t> threeFramesAt8000 = {0, 0, 0, 0, 0, 0, 1, 1,
                                                     1, 1, 1, 1, 2, 2, 2, 2};
    const std::vector<RateCase> cases = {
        {"one second 48000 to 44100", 2, 16, 48000, 48000, 44100, 176400, {}},
        {"one frame 48000", 2, 16, 48000, 1, 44100, 4, {0}},
        {"three frames 8000", 2, 16, 8000, 3, 44100, 64, threeFramesAt8000},
        // 8-bit mono frames are one byte: ceil(3 × 44100 / 8000) = 17 bytes.
        {"8-bit mono three frames 8000", 1, 8, 8000, 3, 44100, 17, {}},
        // Two-byte frames: ceil(6 × 44100 / 8000) = 34 bytes, 17 frames.
        {"8-bit stereo three frames 8000", 2, 8, 8000, 3, 44100, 34, {}},
        // ceil(2000 × 8000 / 44100) = 363 bytes, down to 181 two-byte frames.
        {"16-bit mono downwards", 1, 16, 44100, 1000, 8000, 362, {}},
        {"no frames", 2, 16, 22050, 0, 44100, 0, {}},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t frameBytes = static_cast<uint32_t>(c.channels * c.bits / 8);
        Bytes source;
        // Every frame holds its own number, as far as its bytes reach.
        for (uint32_t k = 0; k < c.frames; ++k) {
            for (uint32_t j = 0; j < frameBytes; ++j) {
                // Low byte first. One-byte frames hold only k modulo 256, which is enough for the
                // three frames used at that size.
                source.push_back(static_cast<uint8_t>(k >> (8 * j)));
            }
        }
        // Frees the result of the previous case, since the assignment below overwrites the only
        // pointer to it.
        ReleasePcmSound(sound);
        sound = MakeSound(c.channels, c.rate, c.bits, source);

        ASSERT_TRUE(ConvertRate(sound, c.target));
        // Holds for the case of no frames as well: an empty result still owns a block.
        ASSERT_NE(sound.data, nullptr);
        EXPECT_EQ(sound.byteCount, c.expectedBytes);
        EXPECT_EQ(sound.frameCount, c.expectedBytes / frameBytes);
        EXPECT_EQ(sound.samplesPerSec, c.target);
        for (uint32_t i = 0; i < sound.frameCount; ++i) {
            // Rounding down keeps the index inside the source. The last frame of the one-second
            // case, 44099, comes from 44099 × 48000 / 44100 = 47998.9, so source frame 47998 of
            // 48000.
            const uint32_t from = c.sourceFrames.empty()
                                      ? static_cast<uint32_t>(uint64_t{i} * c.rate / c.target)
                                      : c.sourceFrames[i];
            ASSERT_EQ(0, std::memcmp(sound.data + i * frameBytes, source.data() + from * frameBytes,
                                     frameBytes))
                << "frame " << i << " should repeat source frame " << from;
        }
    }
}

// Narrowing divides by 256 towards zero and then adds 128. That is why -1 gives 128 and -257 gives
// 127; an arithmetic right shift would round down and give 127 and 126. Widening is (value - 128)
// × 256, so 255 reaches 32512 and not 32767.
TEST_F(PcmConversionTest, BitConversionRoundsAsTheMixerExpects) {
    const std::vector<std::pair<int32_t, uint8_t>> narrowing = {
        {-1, 128},  {-256, 127}, {-257, 127},  {-32768, 0},
        {255, 128}, {256, 129},  {32767, 255}, {0, 128},
    };
    Bytes wide;
    for (const auto& [sample, expected] : narrowing) {
        AppendS16(wide, sample);
    }
    sound = MakeSound(1, 44100, 16, wide);
    ASSERT_TRUE(ConvertBits(sound, 8));
    EXPECT_EQ(sound.bitsPerSample, 8);
    ASSERT_EQ(sound.byteCount, narrowing.size());
    for (size_t i = 0; i < narrowing.size(); ++i) {
        EXPECT_EQ(sound.data[i], narrowing[i].second) << "from " << narrowing[i].first;
    }

    const std::vector<std::pair<uint8_t, int32_t>> widening = {
        {0, -32768}, {128, 0}, {255, 32512}, {1, -32512}};
    Bytes narrow;
    for (const auto& [sample, expected] : widening) {
        narrow.push_back(sample);
    }
    ReleasePcmSound(sound);
    sound = MakeSound(1, 44100, 8, narrow);
    ASSERT_TRUE(ConvertBits(sound, 16));
    EXPECT_EQ(sound.bitsPerSample, 16);
    ASSERT_EQ(sound.byteCount, 2 * widening.size());
    for (size_t i = 0; i < widening.size(); ++i) {
        EXPECT_EQ(S16At(sound.data, i), widening[i].second) << "from " << int{widening[i].first};
    }
}

// Averages are truncated towards zero: -3 and 0 give -1, and -32768 with 32767 gives 0. The 8-bit
// average is taken on the raw unsigned bytes, so 0 and 1 give 0; centring them on 128 first would
// give 1. Pairs at the limits, such as 255 with 255 or -32768 twice, need a sum wider than one
// sample.
TEST_F(PcmConversionTest, StereoToMonoAveragesAndMonoToStereoDuplicates) {
    sound = MakeSound(2, 44100, 8, {200, 101, 255, 255, 0, 1, 3, 4});
    ASSERT_TRUE(ConvertChannels(sound, 1));
    EXPECT_EQ(sound.channels, 1);
    EXPECT_EQ(DataOf(sound), (Bytes{150, 255, 0, 3}));
    ASSERT_TRUE(ConvertChannels(sound, 2));
    EXPECT_EQ(DataOf(sound), (Bytes{150, 150, 255, 255, 0, 0, 3, 3}));

    Bytes stereo;
    for (int32_t sample : {-3, 0, 3, 0, -32768, -32768, 32767, 32767, -32768, 32767}) {
        AppendS16(stereo, sample);
    }
    ReleasePcmSound(sound);
    sound = MakeSound(2, 44100, 16, stereo);
    ASSERT_TRUE(ConvertChannels(sound, 1));
    Bytes mono;
    for (int32_t sample : {-1, 1, -32768, 32767, 0}) {
        AppendS16(mono, sample);
    }
    EXPECT_EQ(DataOf(sound), mono);
    // Changing channels alters the bytes per frame but not the number of frames, here 5 both ways.
    EXPECT_EQ(sound.frameCount, 5u);
    ASSERT_TRUE(ConvertChannels(sound, 2));
    Bytes doubled;
    for (int32_t sample : {-1, -1, 1, 1, -32768, -32768, 32767, 32767, 0, 0}) {
        AppendS16(doubled, sample);
    }
    EXPECT_EQ(DataOf(sound), doubled);
    EXPECT_EQ(sound.frameCount, 5u);
}

TEST_F(PcmConversionTest, TheVoiceFormatPassesUntouched) {
    sound = MakeSound(2, 44100, 16, NumberedStereo16(100));
    // An unchanged pointer shows that no new block was made, and the copied bytes show that the
    // old one was not edited in place.
    const uint8_t* before = sound.data;
    const Bytes bytes = DataOf(sound);
    EXPECT_TRUE(ConvertChannels(sound, 2));
    EXPECT_TRUE(ConvertBits(sound, 16));
    EXPECT_TRUE(ConvertRate(sound, 44100));
    EXPECT_TRUE(ConvertPcmSound(sound, 2, 44100, 16));
    EXPECT_EQ(sound.data, before);
    EXPECT_EQ(DataOf(sound), bytes);
    EXPECT_EQ(sound.frameCount, 100u);
}

// The fixture's sound starts with null data, so only the format is filled in. The check for data
// has to come before the check for nothing to do, or the matching channel count at the end would
// succeed.
TEST_F(PcmConversionTest, ASoundWithoutDataIsRefused) {
    sound.channels = 1;
    sound.samplesPerSec = 22050;
    sound.bitsPerSample = 8;
    EXPECT_FALSE(ConvertChannels(sound, 2));
    EXPECT_FALSE(ConvertBits(sound, 16));
    EXPECT_FALSE(ConvertRate(sound, 44100));
    EXPECT_FALSE(ConvertPcmSound(sound, 2, 44100, 16));
    // Even when nothing would change.
    EXPECT_FALSE(ConvertChannels(sound, 1));
    EXPECT_EQ(sound.data, nullptr);
}

// The source rate is a divisor when the new size is computed. Unlike the refusals for size, which
// leave the record alone, this failure empties the sound: the data is gone and both counts are
// zero, so a caller cannot go on using the old samples.
TEST_F(PcmConversionTest, ARateOfZeroGivesASoundOfNoFrames) {
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "ConvertPcmSound" : "ConvertRate");
        ReleasePcmSound(sound);
        sound = MakeSound(2, 0, 16, NumberedStereo16(10));
        EXPECT_FALSE(whole ? ConvertPcmSound(sound, 2, 44100, 16) : ConvertRate(sound, 44100));
        EXPECT_EQ(sound.data, nullptr);
        EXPECT_EQ(sound.frameCount, 0u);
        EXPECT_EQ(sound.byteCount, 0u);
    }
}

TEST_F(PcmConversionTest, ASoundWithoutSamplesConvertsToOneWithoutSamples) {
    sound = MakeSound(1, 22050, 8, {});
    ASSERT_TRUE(ConvertPcmSound(sound, 2, 44100, 16));
    EXPECT_NE(sound.data, nullptr);
    EXPECT_EQ(sound.frameCount, 0u);
    EXPECT_EQ(sound.byteCount, 0u);
}

// The frame and byte counts are copied into the record as claims, not derived from the block, so
// huge sounds can be described without allocating them.
struct RefusalCase {
    const char* name;
    int32_t channels;
    uint32_t rate;
    int32_t bits;
    uint32_t frames;
    uint32_t byteCount;
    std::function<bool(PcmSound&)> convert;
};

// The records claim far more samples than the small block behind them: a conversion that
// touched the samples before refusing would be caught by the sanitizers, and one that went
// on would wrap the 32-bit byte count.
TEST_F(PcmConversionTest, ResultsTooLargeForTheRecordAreRefusedBeforeAnyChange) {
    const auto toVoice = [](PcmSound& s) { return ConvertPcmSound(s, 2, 44100, 16); };
    // Every intermediate size counts, not just the last. In the bit step case 1.1e9 bytes become
    // 2.2e9 in stereo and 4.4e9 at 16 bits, past 4294967295, although the final rate of 4000 would
    // bring them down to about 3.7e8.
    const std::vector<RefusalCase> cases = {
        {"8-bit mono growing to 8e9 bytes", 1, 22050, 8, 1000000000, 1000000000, toVoice},
        {"16-bit stereo at 8000 growing to 2.2e10 bytes", 2, 8000, 16, 1000000000, 4000000000u,
         toVoice},
        {"too large only after the bit step", 1, 48000, 8, 1100000000, 1100000000,
         [](PcmSound& s) { return ConvertPcmSound(s, 2, 4000, 16); }},
        {"3e9 bytes fit, 3e9 frames do not", 1, 22050, 8, 1000000000, 1000000000,
         [](PcmSound& s) { return ConvertPcmSound(s, 1, 66150, 8); }},
        {"frames claiming more than the data holds", 1, 22050, 8, 1000000, 16, toVoice},
        {"unsupported target", 1, 22050, 8, 16, 16,
         [](PcmSound& s) { return ConvertPcmSound(s, 3, 44100, 16); }},
        {"ConvertRate past 32 bits", 2, 8000, 16, 1000000000, 4000000000u,
         [](PcmSound& s) { return ConvertRate(s, 44100); }},
        {"ConvertChannels past 32 bits", 1, 44100, 16, 1500000000, 3000000000u,
         [](PcmSound& s) { return ConvertChannels(s, 2); }},
        {"ConvertBits past 32 bits", 2, 44100, 8, 1500000000, 3000000000u,
         [](PcmSound& s) { return ConvertBits(s, 16); }},
    };
    // The block lives on the stack and must never be freed, which is why the record is a local
    // that nothing releases instead of the fixture's sound.
    uint8_t block[16];
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < sizeof block; ++i) {
            block[i] = static_cast<uint8_t>(i * 13);
        }
        PcmSound record;
        record.channels = c.channels;
        record.samplesPerSec = c.rate;
        record.bitsPerSample = c.bits;
        record.frameCount = c.frames;
        record.byteCount = c.byteCount;
        record.data = block;
        EXPECT_FALSE(c.convert(record));
        EXPECT_EQ(record.data, block);
        EXPECT_EQ(record.channels, c.channels);
        EXPECT_EQ(record.samplesPerSec, c.rate);
        EXPECT_EQ(record.bitsPerSample, c.bits);
        EXPECT_EQ(record.frameCount, c.frames);
        EXPECT_EQ(record.byteCount, c.byteCount);
        for (size_t i = 0; i < sizeof block; ++i) {
            EXPECT_EQ(block[i], static_cast<uint8_t>(i * 13));
        }
    }
}

// 25.5 minutes of 16-bit stereo: frames × channels × bits passes 2^31, so the sample bytes must be
// counted in 64 bits, and their product with the target rate is far beyond 32 bits too. Taken down
// to a tenth of the rate to keep the test cheap.
TEST_F(PcmConversionTest, ASoundPastTwentyFiveMinutesIsSizedWithoutOverflow) {
    // At 44100 frames a second this is 1530 seconds. Times 2 × 16 it is 2159136000 bits, just
    // above 2147483647, while the 269892000 bytes still fit the record.
    const uint32_t frames = 67473000;
    ASSERT_GT(uint64_t{frames} * 2 * 16, uint64_t{INT32_MAX});
    sound.channels = 2;
    sound.samplesPerSec = 44100;
    sound.bitsPerSample = 16;
    sound.frameCount = frames;
    sound.byteCount = frames * 4;
    sound.data = static_cast<uint8_t*>(std::malloc(sound.byteCount));
    ASSERT_NE(sound.data, nullptr);
    // Each frame holds its own number, low half left, high half right.
    for (uint32_t k = 0; k < frames; ++k) {
        uint8_t* frame = sound.data + uint64_t{k} * 4;
        frame[0] = static_cast<uint8_t>(k);
        frame[1] = static_cast<uint8_t>(k >> 8);
        frame[2] = static_cast<uint8_t>(k >> 16);
        frame[3] = static_cast<uint8_t>(k >> 24);
    }

    ASSERT_TRUE(ConvertPcmSound(sound, 2, 4410, 16));
    ASSERT_EQ(sound.frameCount, frames / 10);
    EXPECT_EQ(sound.byteCount, frames / 10 * 4);
    for (uint32_t i = 0; i < sound.frameCount; ++i) {
        const uint8_t* frame = sound.data + uint64_t{i} * 4;
        const uint32_t from =
            frame[0] | (frame[1] << 8) | (frame[2] << 16) | (static_cast<uint32_t>(frame[3]) << 24);
        // The rates divide evenly, so new frame i is exactly source frame 10 × i, and a wrapped
        // product would show as a wrong number.
        ASSERT_EQ(from, 10 * i) << "frame " << i;
    }
}

TEST(AllocZeroedTest, GivesZeroedBlocksAndRefusesImpossibleCounts) {
    uint8_t* block = nullptr;
    ASSERT_TRUE(AllocZeroed(block, 4096));
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(block[i], 0);
    }
    FreeAndNull(block);
    EXPECT_EQ(block, nullptr);
    // Freeing again after the pointer was cleared must do no harm.
    FreeAndNull(block);

    // A count of zero succeeds with a real block, so null can be kept for failure.
    ASSERT_TRUE(AllocZeroed(block, 0));
    EXPECT_NE(block, nullptr);
    FreeAndNull(block);

    uint8_t marker = 0;
    // Starts from a non-null pointer to prove that a failed allocation clears it and does not
    // leave the old value. It points at a local, so it must not be freed.
    block = &marker;
    EXPECT_FALSE(AllocZeroed(block, UINT64_MAX));
    EXPECT_EQ(block, nullptr);
}

}  // namespace
