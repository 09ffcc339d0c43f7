/*
 * Drives the voice mixer through its global state and checks what it writes, sample by sample.
 * Small helpers turn stereo frames into interleaved voice data, build regions as the output stream
 * would hold them and read the mixed bytes back as integers. A test starts the mixer, starts
 * voices on buffers it owns, mixes and then compares samples, ids or positions; the buffers have
 * to outlive the mixing, since the mixer is handed only a pointer. The mixer and its id counter
 * are shared by the whole process, so a test must release the mixer before the next one can start
 * it, and ids are compared with earlier values instead of fixed numbers.
 */
#include "preview/voice_mixer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Frame = std::array<int16_t, 2>;  // left, right
using Samples = std::vector<int32_t>;

// Interleaves the frames as left, right, so n frames give 2n samples. Voice lengths count frames,
// not samples. The caller keeps the returned vector alive for as long as the voice may be mixed.
std::vector<int16_t> VoiceSamples(const std::vector<Frame>& frames) {
    std::vector<int16_t> samples;
    for (const Frame& frame : frames) {
        samples.push_back(frame[0]);
        samples.push_back(frame[1]);
    }
    return samples;
}

// A region as the stream leaves it: every sample set to one value, 16-bit ones little-endian.
std::vector<uint8_t> Region(int32_t bits, size_t sampleCount, int32_t value) {
    // For 16 bits, 30000 is 0x7530 and goes in as 0x30, 0x75. An 8-bit region has one byte per
    // sample, and its silence is 0x80, not 0.
    std::vector<uint8_t> region;
    for (size_t i = 0; i < sampleCount; ++i) {
        region.push_back(static_cast<uint8_t>(value & 0xFF));
        if (bits == 16) {
            region.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
        }
    }
    return region;
}

// Gives 8-bit samples as the unsigned values 0 to 255, without taking off the 128 offset, and
// 16-bit ones as signed values.
Samples ReadRegion(int32_t bits, const std::vector<uint8_t>& region) {
    Samples samples;
    if (bits == 8) {
        samples.assign(region.begin(), region.end());
        return samples;
    }
    for (size_t i = 0; i + 1 < region.size(); i += 2) {
        // The cast to int16_t brings the sign back: the bytes 0xFE, 0xFF make 65534, which becomes
        // -2. An odd byte at the end is skipped by the loop condition.
        samples.push_back(static_cast<int16_t>(region[i] | (region[i + 1] << 8)));
    }
    return samples;
}

Samples ReadFrame(int32_t channels, int32_t bits, const uint8_t* frame) {
    Samples samples;
    for (int32_t c = 0; c < channels; ++c) {
        if (bits == 8) {
            samples.push_back(frame[c]);
        } else {
            // Unlike a region, a single frame is read in the byte order of the machine. The copy
            // avoids reading an int16_t through a byte pointer that may not be aligned for it.
            int16_t sample;
            std::memcpy(&sample, frame + 2 * c, sizeof sample);
            samples.push_back(sample);
        }
    }
    return samples;
}

// Mixes `frames` output frames of 16-bit stereo silence, one region per frame, and gives the
// left samples.
Samples MixLeft16(int32_t frames) {
    // Two 16-bit samples make a region of four bytes, so each call mixes one output frame and
    // advances the voices by one step. Zero frames give an empty result and leave the voices where
    // they are.
    Samples left;
    for (int32_t i = 0; i < frames; ++i) {
        std::vector<uint8_t> region = Region(16, 2, 0);
        MixIntoBuffer(region.data(), static_cast<uint32_t>(region.size()));
        left.push_back(ReadRegion(16, region)[0]);
    }
    return left;
}

// The release also runs after a failed ASSERT has left the test body early. Without it the mixer
// would still be running, and the next test's start would be refused. The body's sample vectors
// are already destroyed at that point, so nothing may mix between the end of the body and the
// release.
class VoiceMixerTest : public ::testing::Test {
protected:
    void TearDown() override { ReleaseVoiceMixer(); }
};

// Ids come from one counter for the whole process, which a new start of the mixer never resets,
// so an id once given never names another voice; this holds whichever test ran first.
TEST(VoiceMixerIds, FollowOneCounterThatARestartNeverResets) {
    // Only differences from this value are checked, because tests that ran earlier in the process
    // may have moved the counter. The counter holds the last id given, so the next voice gets one
    // more.
    const int32_t before = voiceIdCounter;
    ASSERT_GE(before, 1);
    ASSERT_TRUE(StartVoiceMixer(2, 44100, 16, 4));
    const std::vector<int16_t> samples = VoiceSamples({{1, 1}});
    EXPECT_EQ(StartVoice(1, samples.data()), before + 1);
    EXPECT_EQ(StartVoice(1, samples.data()), before + 2);
    ReleaseVoiceMixer();
    ASSERT_TRUE(StartVoiceMixer(2, 44100, 16, 4));
    EXPECT_EQ(StartVoice(1, samples.data()), before + 3);
    ReleaseVoiceMixer();
}

// The two expected results differ at full scale: a single 16-bit frame is limited to
// -32767..32767, the region to -32766..32766. With 8 bits both stay within 1..255, so 0 never
// comes out.
struct LevelCase {
    const char* name;
    int32_t channels;
    int32_t bits;
    std::vector<Frame> voices;  // one voice of one frame each
    int32_t regionValue;        // every sample of the region before the mix
    Samples frame;              // what MixOneFrame gives
    Samples buffer;             // the region after MixIntoBuffer
};

class VoiceMixerLevelTest : public VoiceMixerTest,
                            public ::testing::WithParamInterface<LevelCase> {};

// Mixes the same voices twice, first into a lone frame and then into a region. The voices last one
// frame each, so the second result is right only if MixOneFrame leaves their positions alone; had
// it advanced them, the region would get silence.
TEST_P(VoiceMixerLevelTest, FrameAndBufferClampAndConvert) {
    const LevelCase& c = GetParam();
    ASSERT_TRUE(StartVoiceMixer(c.channels, 44100, c.bits, 4));
    std::vector<std::vector<int16_t>> voices;
    for (const Frame& frame : c.voices) {
        // When the outer vector grows, the inner vectors are moved and keep their heap storage, so
        // pointers given to earlier voices stay valid.
        voices.push_back(VoiceSamples({frame}));
        ASSERT_NE(StartVoice(1, voices.back().data()), -1);
    }

    // Four bytes hold the largest frame tested, two channels of 16 bits.
    uint8_t frame[4] = {};
    MixOneFrame(frame);
    EXPECT_EQ(ReadFrame(c.channels, c.bits, frame), c.frame);

    std::vector<uint8_t> region = Region(c.bits, static_cast<size_t>(c.channels), c.regionValue);
    MixIntoBuffer(region.data(), static_cast<uint32_t>(region.size()));
    EXPECT_EQ(ReadRegion(c.bits, region), c.buffer);
}

// Mono halves before it sums voices: 3 / 2 is 1, so two such voices give 2, where halving the sum
// 6 would give 3. Halving -3 gives -1, while a right shift would give -2. Going to 8 bits rounds
// down instead: 255 becomes 0 and -1 becomes -1, hence 128 and 127. A region adds the frame's
// distance from 128 to what it held: 0xF0 is 240, so 240 + 127 is cut to 255 and 240 - 127 gives
// 113; 0x10 is 16, and 16 - 127 is raised to 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceMixerLevelTest,
    ::testing::Values(
        LevelCase{"NoVoice16", 2, 16, {}, 0, {0, 0}, {0, 0}},
        LevelCase{"NoVoice8", 2, 8, {}, 0x80, {128, 128}, {0x80, 0x80}},
        LevelCase{"FullScale16", 2, 16, {{32767, 32767}}, 0, {32767, 32767}, {32766, 32766}},
        LevelCase{"MostNegative16", 2, 16, {{-32768, -32768}}, 0, {-32767, -32767},
                  {-32766, -32766}},
        LevelCase{"TwoLoudVoices", 2, 16, {{20000, -20000}, {20000, -20000}}, 0,
                  {32767, -32767}, {32766, -32766}},
        LevelCase{"ChannelsStaySeparate", 2, 16, {{100, -7}, {23, 1}}, 0, {123, -6}, {123, -6}},
        LevelCase{"BufferClampsWhatItHeld16", 2, 16, {{10000, -10000}}, 30000, {10000, -10000},
                  {32766, 20000}},
        LevelCase{"MonoTruncatesTowardZero", 1, 16, {{3, -2}}, 0, {0}, {0}},
        LevelCase{"MonoNegativeTruncates", 1, 16, {{-3, 0}}, 0, {-1}, {-1}},
        LevelCase{"MonoSumsVoicesAfterHalving", 1, 16, {{3, 0}, {3, 0}}, 0, {2}, {2}},
        LevelCase{"EightBitSmallPositive", 2, 8, {{255, 0}}, 0x80, {128, 128}, {128, 128}},
        LevelCase{"EightBitRoundsDown", 2, 8, {{-1, -256}}, 0x80, {127, 127}, {127, 127}},
        LevelCase{"EightBitFullScale", 2, 8, {{32767, -32768}}, 0x80, {255, 1}, {255, 1}},
        LevelCase{"EightBitMono", 1, 8, {{-32768, -32768}}, 0x80, {1}, {1}},
        LevelCase{"BufferClampsWhatItHeld8", 2, 8, {{32767, -32768}}, 0xF0, {255, 1}, {255, 113}},
        LevelCase{"BufferClampsToOne8", 2, 8, {{-32768, 0}}, 0x10, {1, 128}, {1, 16}}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return info.param.name; });

// Voice data runs at 44100 frames per second, and a lower output rate is served by stepping over
// voice frames: 22050 takes every second one, 11025 every fourth.
struct StepCase {
    const char* name;
    int32_t rate;
    int32_t length;
    int32_t lasts;  // output frames after which the slot is free
    Samples heard;  // left samples of the output frames, the voice's frame i holds i + 1
};

class VoiceMixerStepTest : public VoiceMixerTest,
                           public ::testing::WithParamInterface<StepCase> {};

// Checks the slot on both sides of the voice's last output frame, so an end that comes one frame
// early or late fails, then mixes the remaining frames of the expected list to show that silence
// follows.
TEST_P(VoiceMixerStepTest, VoiceLastsItsLengthOverTheStep) {
    const StepCase& c = GetParam();
    ASSERT_TRUE(StartVoiceMixer(2, c.rate, 16, 4));
    std::vector<Frame> frames;
    for (int16_t i = 0; i < c.length; ++i) {
        frames.push_back({static_cast<int16_t>(i + 1), 0});
    }
    const std::vector<int16_t> samples = VoiceSamples(frames);
    const int32_t id = StartVoice(c.length, samples.data());
    ASSERT_NE(id, -1);

    // For a voice of length zero this mixes nothing, and the check below then shows that such a
    // voice does hold a slot until the first advance.
    Samples heard = MixLeft16(c.lasts - 1);
    EXPECT_NE(VoicePosition(id), -1) << "freed a frame early";
    const Samples last = MixLeft16(1);
    heard.push_back(last[0]);
    EXPECT_EQ(VoicePosition(id), -1) << "still in use after its last frame";
    const Samples after = MixLeft16(static_cast<int32_t>(c.heard.size()) - c.lasts);
    heard.insert(heard.end(), after.begin(), after.end());
    EXPECT_EQ(heard, c.heard);
}

// A voice lasts its length divided by the step, rounded up. At step 2, five frames are read at
// positions 0, 2 and 4 and give 1, 3, 5; four frames are read at 0 and 2 only. At step 4, five
// frames are read at 0 and 4. Length zero is the exception: it takes one output frame, and that
// one is silent.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceMixerStepTest,
    ::testing::Values(StepCase{"Step1", 44100, 3, 3, {1, 2, 3, 0, 0}},
                      StepCase{"Step2", 22050, 5, 3, {1, 3, 5, 0, 0}},
                      StepCase{"Step2EvenLength", 22050, 4, 2, {1, 3, 0, 0}},
                      StepCase{"Step4", 11025, 5, 2, {1, 5, 0, 0}},
                      StepCase{"LengthZero", 44100, 0, 1, {0, 0}}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

TEST_F(VoiceMixerTest, OneRegionHoldsManyFramesAndAdvancesOncePerFrame) {
    ASSERT_TRUE(StartVoiceMixer(2, 44100, 16, 4));
    const std::vector<int16_t> samples = VoiceSamples({{1, -1}, {2, -2}, {3, -3}});
    ASSERT_NE(StartVoice(3, samples.data()), -1);
    std::vector<uint8_t> region = Region(16, 8, 0);
    MixIntoBuffer(region.data(), static_cast<uint32_t>(region.size()));
    // Eight samples are four stereo frames, one more than the voice has, so the last pair stays
    // silent.
    EXPECT_EQ(ReadRegion(16, region), (Samples{1, -1, 2, -2, 3, -3, 0, 0}));
}

TEST_F(VoiceMixerTest, FifthVoiceIsRefusedWithoutUsingAnId) {
    ASSERT_TRUE(StartVoiceMixer(2, 44100, 16, 4));
    const std::vector<int16_t> samples = VoiceSamples({{1, 1}, {1, 1}});
    const int32_t first = StartVoice(2, samples.data());
    ASSERT_NE(first, -1);
    for (int32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(StartVoice(2, samples.data()), first + i);
    }
    // The refused start must leave the counter as it is; the start after the stop then gets first
    // + 4, with no gap in the ids.
    const int32_t counter = voiceIdCounter;
    EXPECT_EQ(StartVoice(2, samples.data()), -1);
    EXPECT_EQ(voiceIdCounter, counter);

    StopVoice(first + 1, true);
    EXPECT_EQ(StartVoice(2, samples.data()), first + 4);
    EXPECT_EQ(voiceMixer.voices[1].id, first + 4);  // the freed slot, the lowest one
}

TEST_F(VoiceMixerTest, StopWithoutReleasePlaysOnAndWithReleaseSilencesAtOnce) {
    ASSERT_TRUE(StartVoiceMixer(2, 44100, 16, 4));
    const std::vector<int16_t> samples = VoiceSamples({{1, 0}, {2, 0}, {3, 0}});
    const int32_t kept = StartVoice(3, samples.data());
    const int32_t released = StartVoice(3, samples.data());
    ASSERT_NE(released, -1);
    // Both voices play the same data in step, so the first frame is 1 + 1. After the stops only
    // one is heard, giving 2 and 3 where two would give 4 and 6.
    EXPECT_EQ(MixLeft16(1), (Samples{2}));

    StopVoice(kept, false);
    StopVoice(released, true);
    EXPECT_EQ(VoicePosition(released), -1);
    EXPECT_EQ(MixLeft16(3), (Samples{2, 3, 0}));
    EXPECT_EQ(VoicePosition(kept), -1);

    StopVoice(kept, true);  // ended by itself: nothing left to stop
    EXPECT_EQ(voiceMixer.voices[0].inUse, 0);
}

TEST_F(VoiceMixerTest, OddSixteenBitRegionLeavesItsLastByte) {
    ASSERT_TRUE(StartVoiceMixer(2, 44100, 16, 4));
    const std::vector<int16_t> samples = VoiceSamples({{1000, -2}});
    ASSERT_NE(StartVoice(1, samples.data()), -1);
    std::vector<uint8_t> region = {0, 0, 0, 0, 0xAB};
    MixIntoBuffer(region.data(), static_cast<uint32_t>(region.size()));
    // 1000 is 0x03E8 and -2 is 0xFFFE, stored low byte first. The fifth byte is no whole sample
    // and keeps its value.
    EXPECT_EQ(region, (std::vector<uint8_t>{0xE8, 0x03, 0xFE, 0xFF, 0xAB}));
}

TEST_F(VoiceMixerTest, NotRunningTouchesNothing) {
    const std::vector<int16_t> samples = VoiceSamples({{1, 1}});
    const std::vector<uint8_t> before = {0x00, 0xFF, 0x80, 0x7F};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "before the start" : "after a release");
        std::vector<uint8_t> region = before;
        MixIntoBuffer(region.data(), static_cast<uint32_t>(region.size()));
        EXPECT_EQ(region, before);
        const int32_t counter = voiceIdCounter;
        EXPECT_EQ(StartVoice(1, samples.data()), -1);
        EXPECT_EQ(voiceIdCounter, counter);
        // In the second round this is the id of the voice from the first round, whose slots are
        // gone, so a stale id has to be harmless while there is no voice array.
        StopVoice(counter, true);
        EXPECT_EQ(VoicePosition(counter), -1);

        ASSERT_TRUE(StartVoiceMixer(2, 44100, 16, 4));
        ASSERT_NE(StartVoice(1, samples.data()), -1);
        ReleaseVoiceMixer();
        EXPECT_EQ(voiceMixer.voices, nullptr);
        EXPECT_EQ(voiceMixer.voiceCount, 0);
    }
}

struct RefusedStart {
    const char* name;
    int32_t channels;
    int32_t rate;
    int32_t bits;
    int32_t count;
};

// The release after each case runs on a mixer that never started, so it has to cope with that as
// well.
class VoiceMixerRefusedStartTest : public VoiceMixerTest,
                                   public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(VoiceMixerRefusedStartTest, StaysNotRunning) {
    const RefusedStart& c = GetParam();
    EXPECT_FALSE(StartVoiceMixer(c.channels, c.rate, c.bits, c.count));
    EXPECT_FALSE(voiceMixer.mixerRunning.load());
    EXPECT_EQ(voiceMixer.voices, nullptr);
}

// Each case breaks one argument and keeps the others valid, so a refusal can be put down to that
// one. A rate above 44100 leaves no usable step: 44100 / 48000 is 0 in whole numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceMixerRefusedStartTest,
    ::testing::Values(RefusedStart{"NoChannels", 0, 44100, 16, 4},
                      RefusedStart{"ThreeChannels", 3, 44100, 16, 4},
                      RefusedStart{"RateAboveVoiceRate", 2, 48000, 16, 4},
                      RefusedStart{"RateZero", 2, 0, 16, 4},
                      RefusedStart{"RateNegative", 2, -44100, 16, 4},
                      RefusedStart{"TwentyFourBits", 2, 44100, 24, 4},
                      RefusedStart{"NoSlots", 2, 44100, 16, 0},
                      RefusedStart{"NegativeSlots", 2, 44100, 16, -1}),
    [](const ::testing::TestParamInfo<RefusedStart>& info) { return info.param.name; });

TEST_F(VoiceMixerTest, SecondStartKeepsTheRunningMixer) {
    ASSERT_TRUE(StartVoiceMixer(2, 44100, 16, 4));
    const std::vector<int16_t> samples = VoiceSamples({{5, 5}, {5, 5}});
    const int32_t id = StartVoice(2, samples.data());
    ASSERT_NE(id, -1);
    // Every argument differs from the running setup, so a start that took over even part of them
    // before refusing could show up in the checks below.
    EXPECT_FALSE(StartVoiceMixer(1, 22050, 8, 2));
    EXPECT_EQ(voiceMixer.outputChannels, 2);
    EXPECT_EQ(VoicePosition(id), 0);
}

TEST_F(VoiceMixerTest, VoiceNearThe32BitLimitEndsInsteadOfWrapping) {
    ASSERT_TRUE(StartVoiceMixer(2, 11025, 16, 4));
    const std::vector<int16_t> samples = VoiceSamples({{1, 1}});
    const int32_t id = StartVoice(INT32_MAX, samples.data());
    ASSERT_NE(id, -1);
    // Only the advance runs, which never reads the samples.
    voiceMixer.voices[0].position = INT32_MAX - 5;
    AdvanceVoices();
    // The step at 11025 is 4, so the position goes from INT32_MAX - 5 to INT32_MAX - 1, still one
    // below the length. Another 4 would pass the largest int32_t, and the voice has to end there;
    // a wrapped negative position would count as still playing.
    EXPECT_EQ(VoicePosition(id), INT32_MAX - 1);
    AdvanceVoices();
    EXPECT_EQ(VoicePosition(id), -1);
}

// Under ASan, a stop with release that did not wait for the region being mixed would let the
// mixing thread read samples that were just freed.
TEST_F(VoiceMixerTest, ReleasedSamplesMayBeFreedWhileAnotherThreadMixes) {
    ASSERT_TRUE(StartVoiceMixer(2, 44100, 16, 4));
    std::atomic<bool> done{false};
    std::atomic<int64_t> regions{0};
    std::thread mixing([&] {
        // 441 stereo frames of 16 bits, which is 10 ms of sound at 44100.
        std::vector<uint8_t> region(441 * 4);
        while (!done.load(std::memory_order_relaxed)) {
            std::fill(region.begin(), region.end(), 0);
            MixIntoBuffer(region.data(), static_cast<uint32_t>(region.size()));
            regions.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::yield();  // lets the starts and stops reach the lock
        }
    });

    // The mixing thread must be under way before the first start, or on a loaded machine the
    // starts and stops could all be over before it ever mixes.
    while (regions.load(std::memory_order_relaxed) == 0) {
        std::this_thread::yield();
    }
    // Ten regions long, so a voice is likely to be still playing when it is stopped and its
    // samples are freed.
    const int32_t frames = 4410;
    for (int i = 0; i < 500; ++i) {
        int16_t* samples = new int16_t[2 * frames];
        std::fill(samples, samples + 2 * frames, static_cast<int16_t>(i));
        const int32_t id = StartVoice(frames, samples);
        // Not an ASSERT: returning from here would destroy a thread that is still joinable, which
        // ends the whole process.
        EXPECT_NE(id, -1);
        std::this_thread::yield();
        // Has to come before the delete. Once it returns, the mixing thread may no longer read
        // these samples.
        StopVoice(id, true);
        delete[] samples;
    }
    // The mixing loop ends only on this flag, so it must be set before the join. Relaxed order is
    // enough, as the flag guards no other data and the join itself orders the threads.
    done.store(true, std::memory_order_relaxed);
    mixing.join();
    EXPECT_GT(regions.load(), 0);
}

}  // namespace
