// The listening engine on SDL's disk driver, which writes every byte the device plays to a
// file: what was heard around each selection, how soon after the key, where the loop marks
// land, and that the transition sounds the same whatever is selected.

#include "platform/sdl/sdl_sound.h"
#include "preview/ab_switch.h"
#include "preview/sound_stream.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using fixture::Bytes;

constexpr int32_t rate = 44100;

// A sound in the voice format from a function of the frame and the channel.
template <typename Wave>
PcmSound MakeSound(int32_t frames, Wave wave) {
    PcmSound sound;
    sound.channels = 2;
    sound.samplesPerSec = rate;
    sound.bitsPerSample = 16;
    sound.frameCount = static_cast<uint32_t>(frames);
    sound.byteCount = sound.frameCount * 4;
    sound.data = static_cast<uint8_t*>(std::malloc(sound.byteCount));
    for (int32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            const int16_t value = static_cast<int16_t>(std::lround(wave(i, c)));
            std::memcpy(sound.data + 4 * i + 2 * c, &value, 2);
        }
    }
    return sound;
}

int16_t Sample(const uint8_t* bytes, int64_t frame, int channel) {
    int16_t value;
    std::memcpy(&value, bytes + frame * 4 + channel * 2, 2);
    return value;
}

// The largest step from one sample to the next, over the frames from first to end.
int32_t LargestStep(const uint8_t* bytes, int64_t first, int64_t end) {
    int32_t largest = 0;
    for (int64_t i = first + 1; i < end; ++i) {
        for (int c = 0; c < 2; ++c) {
            largest = std::max(largest, std::abs(Sample(bytes, i, c) - Sample(bytes, i - 1, c)));
        }
    }
    return largest;
}

// The frame of sound that the recording holds at index: where the 64 frames from there are the
// sound's own. Without a dropout that is index itself; a half the stream was late to fill
// holds what the ring held before, so the search goes back from index. -1 when none matches.
int64_t HeardAt(const Bytes& played, const PcmSound& sound, int64_t index) {
    constexpr int64_t window = 64;
    if (index < 0 || static_cast<size_t>(index + window) * 4 > played.size()) {
        return -1;
    }
    for (int64_t at = index; at >= 0 && at > index - 8 * kAbFramesPerHalf; --at) {
        if (static_cast<uint32_t>(at + window) <= sound.frameCount &&
            std::memcmp(played.data() + 4 * index, sound.data + 4 * at, 4 * window) == 0) {
            return at;
        }
    }
    return -1;
}

// A selection as the test made it: the frames the device had played when it was asked for.
struct Selection {
    int32_t side;
    uint64_t playedAt;
};

class AbSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fixture::MakeTempFolder();
        ASSERT_FALSE(root.empty());
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (root + "/played.raw").c_str(), 1);
    }
    void TearDown() override {
        StopAbSwitch(ab);
        ReleasePcmSound(a);
        ReleasePcmSound(b);
        fixture::RemoveFolder(root);
    }

    uint64_t Played() { return AbHeardNow(ab).framesPlayed; }
    // Fails the test, rather than hang it, when the device stops taking frames; the disk
    // driver plays in real time, so a minute is far beyond any wait here. Once one wait has
    // failed, the later ones of the test return at once.
    void WaitUntilPlayed(uint64_t frames) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!stalled && Played() < frames) {
            if (std::chrono::steady_clock::now() > deadline) {
                stalled = true;
                ADD_FAILURE() << "only " << Played() << " of " << frames << " frames played";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool stalled = false;
    void Select(int32_t side) {
        selections.push_back({side, Played()});
        SelectAbSide(ab, side);
    }

    // Stops, and reads what was heard from the sound's first frame on (which must not be
    // silent): the device plays silence of its own before the ring starts, and the ring one
    // silent half before the first frame mixed.
    Bytes StopAndRead() {
        StopAbSwitch(ab);
        Bytes played = fixture::ReadFileBytes(root + "/played.raw");
        while (firstFrame < static_cast<int64_t>(played.size() / 4) &&
               Sample(played.data(), firstFrame, 0) == 0 &&
               Sample(played.data(), firstFrame, 1) == 0) {
            ++firstFrame;
        }
        // Where the ring's frame 0 lies in the file.
        ringStart = firstFrame - kAbFramesPerHalf;
        played.erase(played.begin(), played.begin() + firstFrame * 4);
        return played;
    }

    std::string root;
    PcmSound a;
    PcmSound b;
    AbSwitch ab;
    std::vector<Selection> selections;
    int64_t firstFrame = 0;
    int64_t ringStart = 0;
};

double Tone(int32_t frame, int channel, double phase) {
    const double t = frame / static_cast<double>(rate);
    const double pi = std::acos(-1.0);
    return 9000.0 * std::cos(2 * pi * 55.0 * t + phase + channel) +
           7000.0 * std::cos(2 * pi * 82.5 * t + 2 * phase);
}

// With A and B the same sound, selecting the side heard and the other side must sound the
// same, bit for bit: what is heard is the sound as if nothing had been selected.
TEST_F(AbSwitchTest, SelectingEitherSideOfEqualSoundsIsBitIdentical) {
    a = MakeSound(3 * rate, [](int32_t i, int c) { return Tone(i, c, 0.3); });
    b = MakeSound(3 * rate, [](int32_t i, int c) { return Tone(i, c, 0.3); });
    ASSERT_TRUE(StartAbSwitch(ab, a, b, SideA, SdlSoundBackend()));
    for (int i = 1; i <= 16; ++i) {
        WaitUntilPlayed(static_cast<uint64_t>(kAbFramesPerHalf + i * 5000));
        Select(i % 3 == 0 ? SideA : SideB);
    }
    // The last piece the device took may never reach the file.
    const uint64_t end = Played() - kAbFramesPerHalf;
    const Bytes played = StopAndRead();
    const int64_t heard = static_cast<int64_t>(end) - kAbFramesPerHalf;
    ASSERT_GT(heard, 16 * 5000 - kAbFramesPerHalf);
    ASSERT_GE(static_cast<int64_t>(played.size() / 4), heard);
    EXPECT_EQ(std::memcmp(played.data(), a.data, static_cast<size_t>(heard) * 4), 0);
}

// Two different sounds: every selection is heard within 50 ms of its key, through a crossfade
// whose steps stay near the sounds' own, and afterwards exactly the side selected at the
// position that ran on.
TEST_F(AbSwitchTest, ASelectionIsHeardSoonAndWithoutAClick) {
    a = MakeSound(3 * rate, [](int32_t i, int c) { return Tone(i, c, 0.0); });
    b = MakeSound(3 * rate, [](int32_t i, int c) { return Tone(i, c, 2.0); });
    ASSERT_TRUE(StartAbSwitch(ab, a, b, SideA, SdlSoundBackend()));
    const int32_t sides[] = {SideB, SideA, SideB, SideB, SideA};
    for (size_t i = 0; i < std::size(sides); ++i) {
        WaitUntilPlayed(static_cast<uint64_t>(kAbFramesPerHalf + (i + 1) * 17000));
        Select(sides[i]);
    }
    const int64_t frames = 2 * rate + 20000;
    WaitUntilPlayed(static_cast<uint64_t>(3 * kAbFramesPerHalf + frames));
    const Bytes played = StopAndRead();
    ASSERT_GE(static_cast<int64_t>(played.size() / 4), frames);

    const int32_t ownStep =
        std::max(LargestStep(a.data, 0, frames), LargestStep(b.data, 0, frames));
    EXPECT_LE(LargestStep(played.data(), 0, frames), 3 * ownStep);

    // Walk the frames: each is A's or B's at the same position, or between the two in a
    // crossfade that starts within 50 ms of a key.
    int32_t heardSide = SideA;
    size_t next = 0;
    int64_t fadeEnd = -1;
    for (int64_t i = 0; i < frames; ++i) {
        const bool isA = std::memcmp(played.data() + 4 * i, a.data + 4 * i, 4) == 0;
        const bool isB = std::memcmp(played.data() + 4 * i, b.data + 4 * i, 4) == 0;
        const bool expected = heardSide == SideA ? isA : isB;
        if (i < fadeEnd || expected) {
            continue;
        }
        ASSERT_LT(next, selections.size()) << "a change nobody asked for at frame " << i;
        // The key came when the device had played playedAt frames of the ring.
        const int64_t keyFrame = static_cast<int64_t>(selections[next].playedAt) - kAbFramesPerHalf;
        EXPECT_GE(i, keyFrame) << "selection " << next;
        EXPECT_LE(i - keyFrame, rate / 20) << "selection " << next << " heard late";
        heardSide = selections[next].side;
        fadeEnd = i + kAbFadeFrames;
        // The same side again changes nothing; the walk goes on to the next key.
        while (next + 1 < selections.size() && selections[next + 1].side == heardSide) {
            ++next;
        }
        ++next;
    }
    EXPECT_EQ(heardSide, SideA);
}

// The marks are the frame heard when the key came; a loop shorter than 0.1 s is refused; the
// loop is heard round and round with its seam crossfaded.
TEST_F(AbSwitchTest, LoopMarksAreTheFrameHeardAndTheSeamIsFaded) {
    a = MakeSound(3 * rate, [](int32_t i, int c) { return Tone(i, c, 0.0); });
    b = MakeSound(3 * rate, [](int32_t i, int c) { return Tone(i, c, 1.0); });
    ASSERT_TRUE(StartAbSwitch(ab, a, b, SideA, SdlSoundBackend()));
    WaitUntilPlayed(kAbFramesPerHalf + 20000);
    const uint64_t startKey = Played();
    ASSERT_TRUE(SetAbLoopStart(ab));
    // At once: the same frame heard, a loop of nothing.
    EXPECT_FALSE(SetAbLoopEnd(ab));
    WaitUntilPlayed(kAbFramesPerHalf + 35000);
    const uint64_t endKey = Played();
    ASSERT_TRUE(SetAbLoopEnd(ab));
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    AbLoop(ab, loopStart, loopEnd);
    WaitUntilPlayed(endKey + 4 * static_cast<uint64_t>(loopEnd - loopStart));
    const uint64_t end = Played() - kAbFramesPerHalf;
    const Bytes played = StopAndRead();
    const int64_t frames = static_cast<int64_t>(end) - kAbFramesPerHalf;
    ASSERT_GE(static_cast<int64_t>(played.size() / 4), frames);
    // Each mark is the frame of A that the device played when its key came.
    const int32_t within = rate / 100;
    EXPECT_NEAR(loopStart, HeardAt(played, a, static_cast<int64_t>(startKey) - kAbFramesPerHalf),
                within);
    EXPECT_NEAR(loopEnd, HeardAt(played, a, static_cast<int64_t>(endKey) - kAbFramesPerHalf),
                within);

    // After the seam's crossfade, the loop's start is heard again and again, one loop (less
    // its crossfaded end) apart.
    const int64_t period = loopEnd - loopStart - kAbFadeFrames;
    const uint8_t* afterSeam = a.data + 4 * static_cast<size_t>(loopStart + kAbFadeFrames);
    std::vector<int64_t> rounds;
    // Only once the end was set: before, the loop's start was heard once on the way.
    for (int64_t i = static_cast<int64_t>(endKey) - kAbFramesPerHalf; i + 512 <= frames; ++i) {
        if (std::memcmp(played.data() + 4 * i, afterSeam, 4 * 512) == 0) {
            rounds.push_back(i);
        }
    }
    ASSERT_GE(rounds.size(), 3u);
    for (size_t i = 1; i < rounds.size(); ++i) {
        EXPECT_EQ(rounds[i] - rounds[i - 1], period);
    }
    EXPECT_LE(LargestStep(played.data(), 0, frames), 3 * LargestStep(a.data, 0, a.frameCount));
}

// B replaced while it is heard (another quality chosen): the old B runs on until one crossfade
// at the position that runs on, then the new B; A's side and the refusals are untouched.
TEST_F(AbSwitchTest, AVersionReplacedWhileHeardComesInThroughTheCrossfade) {
    a = MakeSound(3 * rate, [](int32_t i, int c) { return Tone(i, c, 0.0); });
    b = MakeSound(3 * rate, [](int32_t i, int c) { return Tone(i, c, 1.0); });
    PcmSound other = MakeSound(3 * rate, [](int32_t i, int c) { return Tone(i, c, 2.5); });
    PcmSound shorter = MakeSound(3 * rate - 2, [](int32_t i, int c) { return Tone(i, c, 2.5); });
    ASSERT_TRUE(StartAbSwitch(ab, a, b, SideB, SdlSoundBackend()));
    EXPECT_FALSE(ReplaceAbSide(ab, SideB, shorter));
    WaitUntilPlayed(kAbFramesPerHalf + 30000);
    const uint64_t key = Played();
    ASSERT_TRUE(ReplaceAbSide(ab, SideB, other));
    WaitUntilPlayed(key + 3 * kAbFramesPerHalf + 20000);
    const uint64_t end = Played() - kAbFramesPerHalf;
    const Bytes played = StopAndRead();
    const int64_t frames = static_cast<int64_t>(end) - kAbFramesPerHalf;
    ASSERT_GE(static_cast<int64_t>(played.size() / 4), frames);

    // The first frame that is not the old B's, then the crossfade, then the new B to the end.
    int64_t change = 0;
    while (change < frames && std::memcmp(played.data() + 4 * change, b.data + 4 * change, 4) == 0) {
        ++change;
    }
    const int64_t keyFrame = static_cast<int64_t>(key) - kAbFramesPerHalf;
    EXPECT_GE(change, keyFrame);
    EXPECT_LE(change - keyFrame, rate / 20);
    const int64_t after = change + kAbFadeFrames;
    ASSERT_LT(after, frames);
    EXPECT_EQ(std::memcmp(played.data() + 4 * after, other.data + 4 * after,
                          static_cast<size_t>(frames - after) * 4),
              0);
    EXPECT_LE(LargestStep(played.data(), 0, frames), 3 * LargestStep(other.data, 0, frames));
    ReleasePcmSound(other);
    ReleasePcmSound(shorter);
}

TEST(AbLengthTest, SoundsMoreThanOneFrameApartAreRefused) {
    std::vector<uint8_t> first(400 * 4, 1);
    std::vector<uint8_t> second(402 * 4, 2);
    auto sound = [](std::vector<uint8_t>& bytes, uint32_t frames) {
        PcmSound s;
        s.channels = 2;
        s.samplesPerSec = 44100;
        s.bitsPerSample = 16;
        s.frameCount = frames;
        s.byteCount = frames * 4;
        s.data = bytes.data();
        return s;
    };
    EXPECT_TRUE(AbLengthsMatch(sound(first, 400), sound(second, 400)));
    EXPECT_TRUE(AbLengthsMatch(sound(first, 400), sound(second, 401)));
    EXPECT_TRUE(AbLengthsMatch(sound(second, 401), sound(first, 400)));
    EXPECT_FALSE(AbLengthsMatch(sound(first, 400), sound(second, 402)));
    EXPECT_FALSE(AbLengthsMatch(sound(second, 402), sound(first, 400)));
    PcmSound mono = sound(first, 400);
    mono.channels = 1;
    EXPECT_FALSE(AbLengthsMatch(mono, sound(second, 400)));
}

}  // namespace
