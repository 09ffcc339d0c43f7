// The looping ring of the sound layer, and the stream that refills it from the voice mixer,
// on the headless backend whose play position the test moves by hand.

#include "platform/headless/headless_sound.h"
#include "platform/sound_backend.h"
#include "platform/sound_output.h"
#include "preview/sound_stream.h"
#include "preview/voice_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t HalfBytes = 17640;  // 4410 frames of 16-bit stereo: 100 ms
// 35280 bytes, 200 ms: one half is heard while the other is refilled.
constexpr uint32_t RingBytes = 2 * HalfBytes;

using Bytes = std::vector<uint8_t>;

const SoundFormat StereoFormat{2, 44100, 16};

// ---- The ring

struct RingCase {
    // The last three fields describe the regions of a successful lock; for a refused one the loop
    // does not look at them.
    const char* name;
    uint32_t offset;
    uint32_t bytes;
    bool locked;
    uint32_t firstOffset, firstBytes, secondBytes;
};

// A range may run past the end of the ring and then continues at its start: 12 bytes from offset
// 35276 give 4 bytes there and 8 at offset 0. Empty ranges, offsets at or past the end and lengths
// above the whole ring are refused.
TEST(SoundRing, LocksRangesAndSplitsThemAtTheEnd) {
    const RingCase cases[] = {
        {"first half", 0, HalfBytes, true, 0, HalfBytes, 0},
        {"second half", HalfBytes, HalfBytes, true, HalfBytes, HalfBytes, 0},
        {"whole ring", 0, RingBytes, true, 0, RingBytes, 0},
        {"across the end", RingBytes - 4, 12, true, RingBytes - 4, 4, 8},
        {"nothing", 0, 0, false, 0, 0, 0},
        {"offset past the end", RingBytes, 4, false, 0, 0, 0},
        {"longer than the ring", 0, RingBytes + 4, false, 0, 0, 0},
    };
    SoundRing* ring = OpenSoundRing(HeadlessSoundBackend(), StereoFormat, HalfBytes);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(SoundRingHalfBytes(ring), HalfBytes);
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both regions start with a bogus pointer, to show that a refused lock clears them and
        // that an unused second region becomes null.
        SoundRegion first{reinterpret_cast<uint8_t*>(1), 1};
        SoundRegion second{reinterpret_cast<uint8_t*>(1), 1};
        ASSERT_EQ(LockSoundRing(ring, c.offset, c.bytes, first, second), c.locked);
        if (!c.locked) {
            EXPECT_EQ(first.data, nullptr);
            EXPECT_EQ(second.data, nullptr);
            continue;
        }
        EXPECT_EQ(first.data, ring->bytes + c.firstOffset);
        EXPECT_EQ(first.bytes, c.firstBytes);
        EXPECT_EQ(second.bytes, c.secondBytes);
        EXPECT_EQ(second.data, c.secondBytes != 0 ? ring->bytes : nullptr);
        EXPECT_TRUE(UnlockSoundRing(ring, first, second));
        // Unlocking ends the hold, so a second call with the same regions has nothing to release
        // and must say so.
        EXPECT_FALSE(UnlockSoundRing(ring, first, second)) << "unlocked twice";
    }
    CloseSoundRing(ring);
    // Closing takes the pointer by reference and clears it.
    EXPECT_EQ(ring, nullptr);
}

TEST(SoundRing, WriterAndDeviceNeverShareAHalf) {
    SoundRing* ring = OpenSoundRing(HeadlessSoundBackend(), StereoFormat, HalfBytes);
    ASSERT_NE(ring, nullptr);
    ASSERT_TRUE(PlaySoundRing(ring));

    // The device is reading the second half: the writer may have the first, not the second.
    ring->readerHalves.store(2);
    SoundRegion first, second;
    // In readerHalves bit 0 stands for the first half and bit 1 for the second, so 2 blocks this
    // range, and the whole ring too, because it includes that half. A refused lock returns at once
    // instead of waiting.
    EXPECT_FALSE(LockSoundRing(ring, HalfBytes, HalfBytes, first, second));
    EXPECT_FALSE(LockSoundRing(ring, 0, RingBytes, first, second));
    ASSERT_TRUE(LockSoundRing(ring, 0, HalfBytes, first, second));
    // The test set this by hand in the device's place and must clear it before the headless device
    // really plays.
    ring->readerHalves.store(0);

    // While the writer holds the first half, the device plays it as silence.
    std::memset(first.data, 0x55, first.bytes);
    Bytes heard;
    // The device does not wait for the writer either: it plays zeros, although the bytes in the
    // ring are already 0x55.
    ASSERT_TRUE(PlayHeadlessSoundRing(ring, 8, &heard));
    EXPECT_EQ(heard, Bytes(8, 0));
    ASSERT_TRUE(UnlockSoundRing(ring, first, second));
    heard.clear();
    ASSERT_TRUE(PlayHeadlessSoundRing(ring, 8, &heard));
    EXPECT_EQ(heard, Bytes(8, 0x55));
    CloseSoundRing(ring);
}

TEST(SoundRing, SignalsFollowThePlayPosition) {
    SoundRing* ring = OpenSoundRing(HeadlessSoundBackend(), StereoFormat, HalfBytes);
    ASSERT_NE(ring, nullptr);
    EXPECT_FALSE(PlayHeadlessSoundRing(ring, 4)) << "a ring that does not play is not read";
    ASSERT_TRUE(PlaySoundRing(ring));
    EXPECT_EQ(WaitForSoundRingSignal(ring), SignalEnteredFirstHalf) << "playing enters offset 0";

    // Up to the middle, then around the end and into the second half once more: the same
    // signal raised twice before it is taken counts once, and the lowest comes first.
    ASSERT_TRUE(PlayHeadlessSoundRing(ring, HalfBytes - 1));
    // 17639 bytes stop one short of the middle, so no signal is pending; the next byte brings the
    // position to 17640 and raises the one for the second half.
    EXPECT_EQ(ring->raisedSignals.load(), 0u);
    ASSERT_TRUE(PlayHeadlessSoundRing(ring, 1));
    EXPECT_EQ(HeadlessSoundPosition(ring), HalfBytes);
    // A full turn from the middle passes offset 0 and ends at the middle again, raising the first
    // half's signal once and the second half's again while its earlier one is still pending.
    ASSERT_TRUE(PlayHeadlessSoundRing(ring, RingBytes));
    StopSoundRing(ring);
    // Stopping does not discard what is pending: both position signals are still delivered, and
    // the stop comes last.
    EXPECT_EQ(WaitForSoundRingSignal(ring), SignalEnteredFirstHalf);
    EXPECT_EQ(WaitForSoundRingSignal(ring), SignalEnteredSecondHalf);
    EXPECT_EQ(WaitForSoundRingSignal(ring), SignalStopped);
    EXPECT_EQ(ring->raisedSignals.load(), 0u);
    EXPECT_FALSE(PlayHeadlessSoundRing(ring, 4)) << "a stopped ring is never read again";
    CloseSoundRing(ring);
}

TEST(SoundRing, NoDeviceNoRing) {
    SetHeadlessSoundUnavailable(true);
    EXPECT_EQ(OpenSoundRing(HeadlessSoundBackend(), StereoFormat, HalfBytes), nullptr);
    // The device must be back before the next check, so that its null comes from the zero size
    // alone.
    SetHeadlessSoundUnavailable(false);
    EXPECT_EQ(OpenSoundRing(HeadlessSoundBackend(), StereoFormat, 0), nullptr);
}

// ---- The stream

// Every frame of a voice, as the ring must hold it: the mixer clamps at ±32766.
Bytes ClampedFrames(const std::vector<int16_t>& samples) {
    Bytes bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // 32767 becomes 32766 and -32768 becomes -32766; values within the range pass unchanged.
        int16_t v = static_cast<int16_t>(std::clamp<int>(samples[i], -32766, 32766));
        std::memcpy(&bytes[2 * i], &v, 2);
    }
    return bytes;
}

class SoundStreamTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The result is ignored because a test may have shut the stream down already, or never
        // started it.
        ShutdownSoundStream();
        SetHeadlessSoundUnavailable(false);
    }

    // Returns with the refill thread idle. Playing raises a signal at once, and a test that
    // started a voice before it was handled could hear that voice a half too early.
    SoundRing* Start(int32_t bits) {
        EXPECT_TRUE(StartSoundStream(HeadlessSoundBackend(), nullptr, 2, 44100, bits, 4410, 4));
        SoundRing* ring = CurrentHeadlessSoundRing();
        EXPECT_NE(ring, nullptr);
        if (ring != nullptr) {
            EXPECT_TRUE(WaitForHeadlessSoundIdle(ring));
        }
        return ring;
    }

    // Plays one half and waits until the thread has refilled the other.
    void PlayHalf(SoundRing* ring, Bytes& heard) {
        ASSERT_TRUE(PlayHeadlessSoundRing(ring, HalfBytes, &heard));
        ASSERT_TRUE(WaitForHeadlessSoundIdle(ring));
    }
};

// Playing the first half to its end makes the thread refill it while the second, still silent, is
// heard. The voice therefore comes out from the third half on: halves 1 and 2 are silence, 3 to 5
// the voice, 6 to 8 silence again.
TEST_F(SoundStreamTest, EachSignalRefillsTheHalfJustLeft) {
    SoundRing* ring = Start(16);
    ASSERT_NE(ring, nullptr);
    // Three halves of a ramp through the whole sample range, so every clamp shows.
    std::vector<int16_t> samples(3 * 4410 * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // A ramp in steps of 2477 that wraps around: -32768, -30291, -27814 and so on. The first
        // two samples are then replaced by the two extremes, so both clamps are certain to occur.
        samples[i] = static_cast<int16_t>(static_cast<int>(i * 2477 % 65536) - 32768);
    }
    samples[0] = 32767;
    samples[1] = -32768;
    ASSERT_GE(StartVoice(3 * 4410, samples.data()), 2);
    // Only the increase is checked below, so signals counted during the start do not matter.
    const uint64_t passedBefore = soundStream.halvesPassed.load();

    // The ring starts as silence; the voice reaches the half that the play position leaves
    // next, and is heard when it comes round.
    Bytes heard;
    for (int half = 0; half < 8; ++half) {
        PlayHalf(ring, heard);
    }
    Bytes expected(RingBytes, 0);
    Bytes voice = ClampedFrames(samples);
    expected.insert(expected.end(), voice.begin(), voice.end());
    expected.resize(8 * HalfBytes, 0);
    ASSERT_EQ(heard.size(), expected.size());
    EXPECT_TRUE(heard == expected);
    EXPECT_EQ(soundStream.halvesPassed.load(), passedBefore + 8) << "one for each half played";
}

TEST_F(SoundStreamTest, SilenceIsZeroFor16BitAnd80For8Bit) {
    for (int32_t bits : {16, 8}) {
        SCOPED_TRACE(bits);
        SoundRing* ring = Start(bits);
        ASSERT_NE(ring, nullptr);
        Bytes heard;
        // Four halves are two turns: the first may play what the ring was opened with, the second
        // plays what the thread has filled in, and both must be silent.
        for (int half = 0; half < 4; ++half) {
            // The half is asked of the ring because HalfBytes holds for 16-bit samples only.
            ASSERT_TRUE(PlayHeadlessSoundRing(ring, SoundRingHalfBytes(ring), &heard));
            ASSERT_TRUE(WaitForHeadlessSoundIdle(ring));
        }
        EXPECT_EQ(heard, Bytes(4 * SoundRingHalfBytes(ring), bits == 8 ? 0x80 : 0));
        // The next format needs a new ring, so this stream must be gone before the loop goes
        // round.
        ASSERT_TRUE(ShutdownSoundStream());
    }
}

TEST_F(SoundStreamTest, SignalsBeforeTheStreamRunsLeaveTheRingAlone) {
    // These steps build the mixer and the ring without StartSoundStream, so the thread gets
    // signals while the stream does not count as running. It must then leave the 0x55 bytes as
    // they are instead of mixing silence over them.
    ASSERT_TRUE(StartVoiceMixer(2, 44100, 16, 4));
    soundStream.outputBits = 16;
    ASSERT_TRUE(CreateStreamBuffers(HeadlessSoundBackend(), nullptr, 2, 44100, 16, 4410));
    SoundRing* ring = CurrentHeadlessSoundRing();
    ASSERT_NE(ring, nullptr);
    ASSERT_TRUE(WaitForHeadlessSoundIdle(ring));
    SoundRegion first, second;
    ASSERT_TRUE(LockSoundRing(ring, 0, RingBytes, first, second));
    std::memset(first.data, 0x55, first.bytes);
    ASSERT_TRUE(UnlockSoundRing(ring, first, second));

    Bytes heard;
    for (int half = 0; half < 4; ++half) {
        PlayHalf(ring, heard);
    }
    EXPECT_EQ(heard, Bytes(4 * HalfBytes, 0x55));
    // Shutdown refuses a stream that never ran, so the buffers and the mixer are released by hand
    // below.
    EXPECT_FALSE(ShutdownSoundStream()) << "it never ran";
    EXPECT_TRUE(ReleaseStreamBuffers());
    EXPECT_EQ(CurrentHeadlessSoundRing(), nullptr);
    ReleaseVoiceMixer();
}

TEST_F(SoundStreamTest, ShutdownWaitsForAFillInProgress) {
    SoundRing* ring = Start(16);
    ASSERT_NE(ring, nullptr);
    // Declared outside the block on purpose: the destructor of a future from std::async waits for
    // its task, and inside the block it would wait while the fill lock is still held, a deadlock.
    std::future<bool> shutdown;
    {
        // The thread takes this lock around a fill: it is now stuck in one.
        std::unique_lock<std::mutex> fill(soundStream.streamLock);
        ASSERT_TRUE(PlayHeadlessSoundRing(ring, HalfBytes));
        // std::launch::async forces a thread of its own; a deferred call would not begin until
        // get(), and the wait below would not report a timeout.
        shutdown = std::async(std::launch::async, ShutdownSoundStream);
        EXPECT_EQ(shutdown.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    }
    // The lock was released at the end of the block, so the fill can finish and the shutdown with
    // it.
    EXPECT_TRUE(shutdown.get());
    EXPECT_EQ(soundStream.thread, nullptr);
    EXPECT_EQ(soundStream.ring, nullptr);
    EXPECT_EQ(CurrentHeadlessSoundRing(), nullptr);
    EXPECT_FALSE(voiceMixer.mixerRunning.load());
    EXPECT_FALSE(ShutdownSoundStream()) << "a second shutdown has nothing to stop";
}

TEST_F(SoundStreamTest, AClockedRingPlaysByItself) {
    SetHeadlessSoundClock(true);
    ASSERT_TRUE(StartSoundStream(HeadlessSoundBackend(), nullptr, 2, 44100, 16, 4410, 4));
    // The clock is switched off again at once so that rings opened later are moved by hand; the
    // ring already open keeps playing by itself.
    SetHeadlessSoundClock(false);
    const uint64_t before = soundStream.halvesPassed.load();
    // Three halves take about 300 ms; the long deadline only keeps a stuck ring from hanging the
    // test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (soundStream.halvesPassed.load() < before + 3 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(soundStream.halvesPassed.load(), before + 3);
    EXPECT_TRUE(ShutdownSoundStream());
}

TEST_F(SoundStreamTest, NoDeviceFailsTheStartAndKeepsTheMixer) {
    SetHeadlessSoundUnavailable(true);
    EXPECT_FALSE(StartSoundStream(HeadlessSoundBackend(), nullptr, 2, 44100, 16, 4410, 4));
    EXPECT_FALSE(soundStream.streamRunning.load());
    EXPECT_EQ(soundStream.ring, nullptr);
    // Play still starts and stops voices, which nothing mixes.
    EXPECT_TRUE(voiceMixer.mixerRunning.load());
    EXPECT_FALSE(ShutdownSoundStream());
    ReleaseVoiceMixer();
}

}  // namespace
