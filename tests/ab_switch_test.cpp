// Switching between a WAV file and the Ogg file made from it while the sound plays, on SDL's
// disk driver, which writes every byte the device plays to a file: what was heard is the WAV's
// frames up to each switch and the Ogg's from the same position after it.

#include "batch/ogg_encoder.h"
#include "platform/sdl/sdl_sound.h"
#include "preview/ab_switch.h"
#include "preview/play_preview.h"
#include "preview/sound_stream.h"
#include "preview/voice_mixer.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using fixture::Bytes;

constexpr int32_t halfFrames = 4410;  // one half of the stream: 100 ms

enum EventKind { EventStart, EventSwitch, EventSeek, EventLoopStart, EventLoopEnd, EventStop };

// One key as the test pressed it: what it asked, where the voice was just before, where the
// change took effect, and the fills the stream had completed before and after.
struct KeyEvent {
    EventKind kind;
    int32_t side;
    int64_t target;
    int32_t keyPosition;
    int32_t landed;
    uint64_t fillsBefore;
    uint64_t fillsAfter;
};

uint64_t Fills() { return soundStream.halvesPassed.load(std::memory_order_relaxed); }

int16_t Sample(const PcmSound& sound, int64_t frame, int channel) {
    int16_t value;
    std::memcpy(&value, sound.data + frame * 4 + channel * 2, 2);
    return value;
}

int16_t PlayedSample(const Bytes& played, int64_t frame, int channel) {
    int16_t value;
    std::memcpy(&value, played.data() + frame * 4 + channel * 2, 2);
    return value;
}

// What the listener hears of the voice: the mixer clamps one step inside the 16-bit range.
int16_t Heard(int16_t sample) {
    return static_cast<int16_t>(std::clamp<int>(sample, -32766, 32766));
}

// The voice as the test expects it to run, advanced one mixed region at a time.
struct Expected {
    int32_t position = 0;
    int32_t side = SideA;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
};

class AbSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fixture::MakeTempFolder();
        ASSERT_FALSE(root.empty());
        // Three seconds of loud noise: the Ogg's frames differ from the WAV's nearly everywhere,
        // so that every frame heard tells which of the two it came from.
        Bytes samples = fixture::MakeNoise(3 * 44100, 2, 16, 5);
        ASSERT_TRUE(fixture::WriteFileBytes(root + "/music.wav",
                                            fixture::MakeWavFile(2, 44100, 16, samples)));
        PcmSound source;
        std::string loaded;
        ASSERT_TRUE(LoadPreviewSound(PreviewWav, root + "/music.wav", source, loaded));
        ASSERT_TRUE(EncodeOggVorbis(root + "/music.ogg", source, 0.3f, stop, percent));
        ReleasePcmSound(source);
        ASSERT_TRUE(LoadPreviewSound(PreviewWav, root + "/music.wav", a, loaded));
        ASSERT_TRUE(LoadPreviewSound(PreviewOgg, root + "/music.wav", b, loaded));
        ASSERT_EQ(loaded, root + "/music.ogg");
        ASSERT_TRUE(AbLengthsMatch(a, b));
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (root + "/played.raw").c_str(), 1);
    }
    void TearDown() override {
        StopAbSwitch(ab);
        ShutdownSoundStream();
        ReleasePcmSound(a);
        ReleasePcmSound(b);
        fixture::RemoveFolder(root);
    }

    void WaitForPosition(int32_t frame) {
        while (AbPosition(ab) >= 0 && AbPosition(ab) < frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void WaitForFills(uint64_t count) {
        const uint64_t until = Fills() + count;
        while (Fills() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void Press(EventKind kind, int32_t side = SideA, int64_t target = 0) {
        KeyEvent event{kind, side, target, AbPosition(ab), -1, Fills(), 0};
        switch (kind) {
            case EventSwitch:
                event.landed = SwitchAbSide(ab, side);
                break;
            case EventSeek:
                event.landed = SeekAbSwitch(ab, target);
                break;
            case EventLoopStart:
                event.landed = SetAbLoopStart(ab);
                break;
            case EventLoopEnd:
                event.landed = SetAbLoopEnd(ab);
                break;
            default:
                break;
        }
        event.fillsAfter = Fills();
        events.push_back(event);
        states.push_back(ab);
    }

    // The change an event makes to the expected voice; false when the voice was not where the
    // event found it.
    static bool Apply(const KeyEvent& event, const AbSwitch& after, Expected& voice) {
        if (event.kind == EventStart) {
            voice = Expected{0, event.side, 0, after.length};
            return true;
        }
        if (voice.position != event.landed) {
            return false;
        }
        switch (event.kind) {
            case EventSwitch:
                voice.side = event.side;
                break;
            case EventSeek:
                voice.position = static_cast<int32_t>(
                    std::clamp<int64_t>(event.target, voice.loopStart, voice.loopEnd - 1));
                break;
            default:
                break;
        }
        return true;
    }

    struct Walk {
        std::string problem = "not walked";
        int64_t framesCompared = 0;
        int32_t loopStart = 0;
        int32_t loopEnd = 0;
    };

    // Walks the mixed regions from the voice's first one, which the file holds from
    // firstFrame on: each event takes effect at the first region, within the fills around its
    // key, where the voice stood where the event says it found it; every frame heard must
    // then be the expected side's frame at the expected position.
    Walk WalkPlayed(const Bytes& played, int64_t firstFrame, uint64_t startFill,
                    uint64_t stopFills) const {
        Walk walk;
        const int64_t playedFrames = static_cast<int64_t>(played.size() / 4);
        Expected voice;
        size_t next = 0;
        for (uint64_t fill = startFill; fill < stopFills; ++fill) {
            while (next + 1 < events.size() &&
                   (next == 0 ? fill == startFill
                              : fill >= events[next].fillsBefore &&
                                    fill <= events[next].fillsAfter + 1)) {
                Expected trial = voice;
                if (!Apply(events[next], states[next], trial)) {
                    break;
                }
                voice = trial;
                voice.loopStart = states[next].loopStart;
                voice.loopEnd = states[next].loopEnd;
                if (voice.position < voice.loopStart || voice.position >= voice.loopEnd) {
                    voice.position = voice.loopStart;
                }
                ++next;
            }
            const int64_t base = firstFrame + static_cast<int64_t>(fill - startFill) * halfFrames;
            if (base + halfFrames > playedFrames) {
                walk.problem = "the file ends at fill " + std::to_string(fill);
                return walk;
            }
            for (int32_t i = 0; i < halfFrames; ++i) {
                for (int channel = 0; channel < 2; ++channel) {
                    const PcmSound& side = voice.side == SideA ? a : b;
                    if (PlayedSample(played, base + i, channel) !=
                        Heard(Sample(side, voice.position, channel))) {
                        walk.problem = "fill " + std::to_string(fill) + " frame " +
                                       std::to_string(i) + " position " +
                                       std::to_string(voice.position) + " side " +
                                       std::to_string(voice.side);
                        return walk;
                    }
                }
                ++walk.framesCompared;
                if (++voice.position >= voice.loopEnd) {
                    voice.position = voice.loopStart;
                }
            }
        }
        if (next + 1 != events.size()) {
            walk.problem = "event " + std::to_string(next) + " never took effect";
            return walk;
        }
        walk.problem.clear();
        walk.loopStart = voice.loopStart;
        walk.loopEnd = voice.loopEnd;
        return walk;
    }

    std::string root;
    std::atomic<bool> stop{false};
    std::atomic<int32_t> percent{0};
    PcmSound a;
    PcmSound b;
    AbSwitch ab;
    std::vector<KeyEvent> events;
    // The switch as each event left it: the side heard and the loop.
    std::vector<AbSwitch> states;
};

TEST_F(AbSwitchTest, EachSwitchLandsWithinAHalfAndThePositionRunsOn) {
    ASSERT_TRUE(StartSoundStream(SdlSoundBackend(), nullptr, 2, 44100, 16, halfFrames, 4));
    const uint64_t startFills = Fills();
    ASSERT_TRUE(StartAbSwitch(ab, a, b, SideA));
    events.push_back({EventStart, SideA, 0, 0, 0, startFills, Fills()});
    states.push_back(ab);

    WaitForPosition(22050);  // B at 0.5 s
    Press(EventSwitch, SideB);
    WaitForPosition(44100);  // A at 1.0 s
    Press(EventSwitch, SideA);
    WaitForPosition(55125);  // back to 0.25 s
    Press(EventSeek, SideA, 11025);
    WaitForFills(3);
    Press(EventLoopStart);
    WaitForFills(3);
    Press(EventLoopEnd);  // back to the loop's start at once
    WaitForFills(5);  // round the loop at least once
    Press(EventSwitch, SideB);
    WaitForFills(3);
    const uint64_t stopFills = Fills();
    StopAbSwitch(ab);
    events.push_back({EventStop, SideA, 0, 0, 0, stopFills, Fills()});
    states.push_back(ab);
    // Every region mixed before the stop has left the ring two halves later.
    WaitForFills(3);
    ShutdownSoundStream();

    const Bytes played = fixture::ReadFileBytes(root + "/played.raw");
    // The device may play silence of its own before the ring starts: the file is placed by
    // the voice's first frame, which is loud.
    ASSERT_TRUE(Heard(Sample(a, 0, 0)) != 0 || Heard(Sample(a, 0, 1)) != 0);
    int64_t firstFrame = 0;
    while (firstFrame < static_cast<int64_t>(played.size() / 4) &&
           PlayedSample(played, firstFrame, 0) == 0 && PlayedSample(played, firstFrame, 1) == 0) {
        ++firstFrame;
    }
    // The voice started in the first fill after its key or the one after that.
    Walk walk;
    for (uint64_t startFill = events[0].fillsBefore; startFill <= events[0].fillsAfter + 1;
         ++startFill) {
        walk = WalkPlayed(played, firstFrame, startFill, stopFills);
        if (walk.problem.empty()) {
            break;
        }
    }
    ASSERT_EQ(walk.problem, "");
    EXPECT_GT(walk.framesCompared, 10 * halfFrames);
    const int32_t loopStart = walk.loopStart;
    const int32_t loopEnd = walk.loopEnd;

    // Each switch took effect within one half of where the key found the voice, counted
    // round the loop that ran then.
    for (size_t i = 1; i < events.size(); ++i) {
        const KeyEvent& event = events[i];
        if (event.kind == EventSwitch) {
            int32_t ahead = event.landed - event.keyPosition;
            if (ahead < 0) {
                ahead += states[i - 1].loopEnd - states[i - 1].loopStart;
            }
            EXPECT_GE(ahead, 0);
            EXPECT_LE(ahead, halfFrames);
        }
    }
    // The loop that was set is the one that was heard: a range of whole halves, from where
    // the loop start key found the voice.
    EXPECT_EQ(loopStart, events[4].landed);
    EXPECT_EQ(loopEnd, events[5].landed);
    EXPECT_GT(loopEnd - loopStart, halfFrames);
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
