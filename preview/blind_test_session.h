// One blind test as both front ends run it, on a running A/B switch: the listener's
// selections, the answers and their undo, what the device plays counted toward X's half
// second, and the clock the trials are timed on. The front ends only show it and take keys.
#pragma once

#include "preview/ab_switch.h"
#include "preview/abx_trials.h"

#include <cstdint>

struct BlindTestSession {
    AbSwitch* ab = nullptr;  // borrowed, running with A and B before the first selection
    AbxRun run;
};

// Seconds on a clock that never jumps; the trials' times are differences of it.
double BlindTestClock();

// A new run of count trials, timed from now (StartAbxRun); the switch is not touched. False
// when the system's random source cannot be read.
bool StartBlindTestRun(BlindTestSession& session, int32_t count, bool seeded, uint64_t seed,
                       bool practice);
// The current trial is timed from now: for a front end that takes answers only some time
// after the run was drawn.
void StartBlindTrialClock(BlindTestSession& session);
// True once every trial was answered: nothing is taken back or selected after that.
bool BlindTestFinished(const BlindTestSession& session);

// What the device plays now, counted toward X's half second; called before each key is
// applied and often in between.
AbHeard LookAtBlindTest(BlindTestSession& session);
// The listener's selection, 'a', 'b' or 'x', with what LookAtBlindTest gave last; false, with
// nothing changed, once the test is finished.
bool SelectInBlindTest(BlindTestSession& session, char selection, const AbHeard& heard);
// The selection made again for the listener in the trial now current, through the same
// crossfade, so that nothing in the sound tells the X of the trial left.
void SelectAgainInBlindTest(BlindTestSession& session, const AbHeard& heard);
// X is side (SideA or SideB). Refused while X is unheard in the trial; a trial answered that
// was not the last is followed by the selection made again in the next one.
AbxAnswer AnswerBlindTest(BlindTestSession& session, int32_t side, const AbHeard& heard);
// Takes back the last answer, and makes the selection again in its trial; false, with nothing
// changed, when nothing was answered or the test is finished.
bool UndoBlindTestAnswer(BlindTestSession& session, const AbHeard& heard);
