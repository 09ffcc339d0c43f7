/*
 * Joins the trial record to the running switch: each selection goes to the switch first, and the
 * serial it returns tells the record when X is heard. Answers and undo change the current trial
 * before the selection is made again, since the side behind 'x' depends on that trial.
 */
#include "preview/blind_test_session.h"

#include <chrono>

double BlindTestClock() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool StartBlindTestRun(BlindTestSession& session, int32_t count, bool seeded, uint64_t seed,
                       bool practice) {
    return StartAbxRun(session.run, count, seeded, seed, practice, BlindTestClock());
}

void StartBlindTrialClock(BlindTestSession& session) { session.run.trialStart = BlindTestClock(); }

bool BlindTestFinished(const BlindTestSession& session) {
    // Before a run is drawn, current and the size are both 0, which must not count as finished.
    return !session.run.trials.empty() && session.run.current >= session.run.trials.size();
}

AbHeard LookAtBlindTest(BlindTestSession& session) {
    const AbHeard heard = AbHeardNow(*session.ab);
    NoteAbxHeard(session.run, heard.serial, heard.framesPlayed);
    return heard;
}

bool SelectInBlindTest(BlindTestSession& session, char selection, const AbHeard& heard) {
    if (BlindTestFinished(session)) {
        return false;
    }
    const int32_t serial = SelectAbSide(*session.ab, AbxSelectedSide(session.run, selection));
    NoteAbxSelection(session.run, selection, serial, heard.framesPlayed, true);
    return true;
}

void SelectAgainInBlindTest(BlindTestSession& session, const AbHeard& heard) {
    AbxRun& run = session.run;
    // Needed even when the side stays the same: the new serial keeps X from counting in this trial
    // before this selection is heard.
    const int32_t serial = SelectAbSide(*session.ab, AbxSelectedSide(run, run.selection));
    NoteAbxSelection(run, run.selection, serial, heard.framesPlayed, false);
}

AbxAnswer AnswerBlindTest(BlindTestSession& session, int32_t side, const AbHeard& heard) {
    const AbxAnswer answer = AnswerAbx(session.run, side, BlindTestClock(), heard.framesPlayed);
    // After the last answer no trial is left to select in, and a refusal leaves the trial as it
    // was.
    if (answer == AnswerTaken) {
        SelectAgainInBlindTest(session, heard);
    }
    return answer;
}

bool UndoBlindTestAnswer(BlindTestSession& session, const AbHeard& heard) {
    // Asked first, because UndoAbxAnswer itself would reopen a finished run.
    if (BlindTestFinished(session) || !UndoAbxAnswer(session.run, BlindTestClock())) {
        return false;
    }
    SelectAgainInBlindTest(session, heard);
    return true;
}
