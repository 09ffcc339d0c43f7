// The blind test as both front ends run it, on a switch whose device the test plays by hand:
// when an answer counts, what is selected again after an answer or its undo, and what is
// refused once the test is finished.
#include "preview/blind_test_session.h"

#include "platform/headless/headless_sound.h"
#include "platform/sample_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kFrames = 2 * 44100;

PcmSound Silence() {
    PcmSound sound;
    sound.channels = 2;
    sound.samplesPerSec = 44100;
    sound.bitsPerSample = 16;
    sound.frameCount = kFrames;
    sound.byteCount = kFrames * 4;
    sound.data = AllocSampleBlock(sound.byteCount);
    if (sound.data != nullptr) {
        std::memset(sound.data, 0, sound.byteCount);
    }
    return sound;
}

class BlindTestSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(a.data, nullptr);
        ASSERT_NE(b.data, nullptr);
        ASSERT_TRUE(StartAbSwitch(ab, a, b, SideA, HeadlessSoundBackend()));
        session.ab = &ab;
        ASSERT_TRUE(StartBlindTestRun(session, 4, true, 42, false));
    }
    void TearDown() override {
        StopAbSwitch(ab);
        FreeSampleBlock(a.data);
        FreeSampleBlock(b.data);
    }

    // Plays on, a half at a time, until X counts as heard in the current trial; what was
    // heard last.
    AbHeard HearX() {
        AbHeard heard = LookAtBlindTest(session);
        for (int half = 0; half < 200 && !AbxXHeard(session.run, heard.framesPlayed); ++half) {
            SoundRing* ring = CurrentHeadlessSoundRing();
            EXPECT_TRUE(ring != nullptr && PlayHeadlessSoundRing(ring, 4 * kAbFramesPerHalf) &&
                        WaitForHeadlessSoundIdle(ring));
            heard = LookAtBlindTest(session);
        }
        EXPECT_TRUE(AbxXHeard(session.run, heard.framesPlayed));
        return heard;
    }

    PcmSound a = Silence();
    PcmSound b = Silence();
    AbSwitch ab;
    BlindTestSession session;
};

TEST_F(BlindTestSessionTest, AnAnswerCountsOnceXWasHeardAndTheSelectionFollowsTheTrials) {
    const AbxRun& run = session.run;
    ASSERT_EQ(run.trials.size(), 4u);
    EXPECT_FALSE(BlindTestFinished(session));

    EXPECT_EQ(AnswerBlindTest(session, SideA, LookAtBlindTest(session)), AnswerRefused);
    ASSERT_TRUE(SelectInBlindTest(session, 'x', LookAtBlindTest(session)));
    EXPECT_EQ(ab.selected, run.trials[0].x);
    AbHeard heard = HearX();

    // The answer moves X on to the next trial's side, through a selection of its own, and X
    // has to be heard there anew.
    int32_t serial = ab.serial;
    EXPECT_EQ(AnswerBlindTest(session, SideB, heard), AnswerTaken);
    EXPECT_EQ(run.current, 1u);
    EXPECT_EQ(ab.serial, serial + 1);
    EXPECT_EQ(ab.selected, run.trials[1].x);
    EXPECT_EQ(run.selection, 'x');
    EXPECT_EQ(AnswerBlindTest(session, SideB, LookAtBlindTest(session)), AnswerRefused);

    // A is A in any trial.
    ASSERT_TRUE(SelectInBlindTest(session, 'a', LookAtBlindTest(session)));
    EXPECT_EQ(ab.selected, SideA);

    // Taken back: the first trial is current again, with A selected again in it; the second
    // keeps the selection the listener made there.
    serial = ab.serial;
    ASSERT_TRUE(UndoBlindTestAnswer(session, LookAtBlindTest(session)));
    EXPECT_EQ(run.current, 0u);
    EXPECT_EQ(run.trials[0].answer, -1);
    EXPECT_EQ(ab.serial, serial + 1);
    EXPECT_EQ(ab.selected, SideA);
    EXPECT_EQ(run.trials[0].selections, "x") << "a selection made again is not the listener's";
    EXPECT_EQ(run.trials[1].selections, "a");

    // Nothing to take back: nothing changes, not even a crossfade to the same side.
    serial = ab.serial;
    EXPECT_FALSE(UndoBlindTestAnswer(session, LookAtBlindTest(session)));
    EXPECT_EQ(ab.serial, serial);

    for (size_t trial = 0; trial < 4; ++trial) {
        ASSERT_TRUE(SelectInBlindTest(session, 'x', LookAtBlindTest(session)));
        heard = HearX();
        EXPECT_EQ(AnswerBlindTest(session, run.trials[trial].x, heard),
                  trial == 3 ? AnswerLast : AnswerTaken);
    }
    EXPECT_TRUE(BlindTestFinished(session));
    EXPECT_EQ(AbxCorrect(run), 4);

    // Finished is final: no selection, no undo.
    serial = ab.serial;
    EXPECT_FALSE(SelectInBlindTest(session, 'b', LookAtBlindTest(session)));
    EXPECT_FALSE(UndoBlindTestAnswer(session, LookAtBlindTest(session)));
    EXPECT_EQ(ab.serial, serial);
    EXPECT_EQ(run.current, 4u);
}

// The trials are timed on the session's clock, from when the front end starts it.
TEST_F(BlindTestSessionTest, TrialsAreTimedFromTheStartOfTheirClock) {
    StartBlindTrialClock(session);
    const double started = session.run.trialStart;
    EXPECT_LE(started, BlindTestClock());
    ASSERT_TRUE(SelectInBlindTest(session, 'x', LookAtBlindTest(session)));
    const AbHeard heard = HearX();
    const double before = BlindTestClock();
    ASSERT_EQ(AnswerBlindTest(session, SideA, heard), AnswerTaken);
    const double after = BlindTestClock();
    EXPECT_GE(session.run.trials[0].seconds, before - started);
    EXPECT_LE(session.run.trials[0].seconds, after - started);
    EXPECT_GE(session.run.trialStart, before);
}

}  // namespace
