/*
 * Runs a modal blind listening test: the user switches between A, B and X, answers trial by trial,
 * and can save the score at the end. RunBlindTest keeps the test's record on its own stack and
 * passes its address through the Init event; BlindTestDialogProc holds it in a file-wide pointer
 * and hands it to the helpers. A command takes a fresh look at the session and passes that look
 * along with the action, while a timer refreshes the hint between commands. Once the last answer
 * is in, the finished flag shuts out further play, answers and undo.
 */
#include "app/blind_test_window.h"

#include "preview/blind_test_session.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"

#include <iterator>
#include <string>

namespace {

constexpr int BlindTimerId = 1;
// Often enough that X counts as heard soon after its half second.
constexpr int BlindPeriodMs = 50;

// Belongs to RunBlindTest's stack frame; input is borrowed from its caller, so both must outlive
// the modal dialog.
struct BlindTest {
    const BlindTestInput* input = nullptr;
    BlindTestSession session;
    bool finished = false;
};

// The open test's record, its Init parameter, from its Init until it has ended; on the owner's
// thread.
BlindTest* test = nullptr;

// The trial number counts from one and stops at the total: with 16 trials, current 0 shows "1 /
// 16", and current 16, after the last answer, still shows "16 / 16".
void ShowTrial(DialogWindow* dialog, const BlindTest& blind) {
    const AbxRun& run = blind.session.run;
    const size_t count = run.trials.size();
    const size_t shown = run.current < count ? run.current + 1 : count;
    SetControlText(dialog, ControlBlindTrial,
                   std::to_string(shown) + " / " + std::to_string(count));
    EnableControl(dialog, ControlBlindUndo, !blind.finished && run.current > 0);
    // The count is chosen before the first answer, or again once every answer was taken back.
    EnableControl(dialog, ControlBlindTrials, !blind.finished && run.current == 0);
}

void ShowNote(DialogWindow* dialog, BlindTest& blind, const AbHeard& heard) {
    if (!blind.finished) {
        SetControlText(dialog, ControlBlindNote,
                       AbxXHeard(blind.session.run, heard.framesPlayed)
                           ? "X heard: X is A, or X is B?"
                           : "Listen to X, then answer");
    }
}

void Finish(DialogWindow* dialog, BlindTest& blind) {
    // Set before ShowTrial below, which reads it to turn off Undo and the choice of count.
    blind.finished = true;
    const int32_t trials = static_cast<int32_t>(blind.session.run.trials.size());
    const int32_t correct = AbxCorrect(blind.session.run);
    SetControlText(dialog, ControlBlindScore,
                   std::to_string(correct) + " of " + std::to_string(trials) +
                       " right, p = " + GuessProbabilityText(correct, trials));
    SetControlText(dialog, ControlBlindNote, "Done");
    for (int id : {ControlBlindA, ControlBlindB, ControlBlindX, ControlBlindXIsA,
                   ControlBlindXIsB}) {
        EnableControl(dialog, id, false);
    }
    EnableControl(dialog, ControlBlindSave, true);
    ShowTrial(dialog, blind);
}

void Answer(DialogWindow* dialog, BlindTest& blind, int32_t side) {
    if (blind.finished) {
        return;
    }
    // One look serves both the answer and the hint after it, so the two are judged by the same
    // moment of playback.
    const AbHeard heard = LookAtBlindTest(blind.session);
    const AbxAnswer answer = AnswerBlindTest(blind.session, side, heard);
    if (answer == AnswerRefused) {
        SetControlText(dialog, ControlBlindNote, "Refused: listen to X first");
        return;
    }
    if (answer == AnswerLast) {
        Finish(dialog, blind);
        return;
    }
    ShowTrial(dialog, blind);
    ShowNote(dialog, blind, heard);
}

void Undo(DialogWindow* dialog, BlindTest& blind) {
    // The finished test is ruled out first, so a late undo cannot reopen a score already shown.
    if (blind.finished || !UndoBlindTestAnswer(blind.session, LookAtBlindTest(blind.session))) {
        return;
    }
    ShowTrial(dialog, blind);
    SetControlText(dialog, ControlBlindNote, "Answer taken back");
}

// A new draw of X's for the count of that row; false when the system's source cannot be read.
bool StartRun(BlindTest& blind, int row) {
    // A row outside the table, such as -1 for no selection, falls back to the default row, which
    // stands for 16 trials.
    const int count = BlindTrialCounts[row >= 0 && row < static_cast<int>(std::size(
                                                            BlindTrialCounts))
                                           ? row
                                           : BlindDefaultCountRow];
    // Unseeded and scored: a saved result of this dialog is neither a repeatable draw nor
    // practice.
    if (!StartBlindTestRun(blind.session, count, false, 0, false)) {
        return false;
    }
    SelectAgainInBlindTest(blind.session, LookAtBlindTest(blind.session));
    return true;
}

void Save(DialogWindow* dialog, const BlindTest& blind) {
    std::string path;
    if (!ShowSaveFileBox(dialog, "Save the result", blind.input->folder, "blind_test.json",
                         path)) {
        return;
    }
    // The line is built after the box closes, so its date is that of the save and not of the last
    // answer.
    const std::string line =
        AbxLogLine(blind.session.run, blind.input->a, blind.input->b, AbxRecordDate());
    // A failed save leaves the dialog open and Save enabled, so another place can be tried.
    if (!AppendLogLine(path, line)) {
        ShowMessageBox(dialog, "The result could not be saved in " + path, "Blind test",
                       MessageButtons::Ok, MessageIcon::Warning);
    }
}

bool InitBlindTest(DialogWindow* dialog, BlindTest& blind) {
    // Rows go in by table order, because StartRun uses the selected row as an index into the same
    // table.
    for (int count : BlindTrialCounts) {
        AddComboString(dialog, ControlBlindTrials, std::to_string(count));
    }
    SetComboSelection(dialog, ControlBlindTrials, BlindDefaultCountRow);
    // Without a draw there is no test to show, so the dialog is ended before its timer or
    // shortcuts are set.
    if (!StartRun(blind, BlindDefaultCountRow)) {
        ShowMessageBox(dialog, "The system's random source cannot be read", "Blind test",
                       MessageButtons::Ok, MessageIcon::Warning);
        EndModalDialog(dialog, 0);
        return true;
    }
    ShowTrial(dialog, blind);
    // Set after the run exists, since each tick looks at the session.
    SetDialogTimer(dialog, BlindTimerId, BlindPeriodMs);
    // The terminal's keys for the same.
    SetDialogShortcuts(dialog, {{'a', ControlBlindA},
                                {'b', ControlBlindB},
                                {'x', ControlBlindX},
                                {'1', ControlBlindXIsA},
                                {'2', ControlBlindXIsB},
                                {'u', ControlBlindUndo}});
    return true;
}

void HandleBlindCommand(DialogWindow* dialog, BlindTest& blind, int id) {
    const bool open = !blind.finished;
    switch (id) {
    case CommandCancel:
        EndModalDialog(dialog, 0);
        return;
    case ControlBlindA:
    case ControlBlindB:
    case ControlBlindX:
        if (open) {
            const char selection = id == ControlBlindA ? 'a' : id == ControlBlindB ? 'b' : 'x';
            SelectInBlindTest(blind.session, selection, LookAtBlindTest(blind.session));
        }
        return;
    case ControlBlindXIsA:
    case ControlBlindXIsB:
        Answer(dialog, blind, id == ControlBlindXIsA ? SideA : SideB);
        return;
    case ControlBlindUndo:
        Undo(dialog, blind);
        return;
    case ControlBlindSave:
        // The state is checked here as well as through the disabled button, so no unfinished run
        // is ever saved.
        if (blind.finished) {
            Save(dialog, blind);
        }
        return;
    default:
        return;
    }
}

}  // namespace

void RunBlindTest(DialogWindow* owner, const BlindTestInput& input) {
    const DialogTemplate* blindTemplate = FindDialogTemplate(BlindTestDialogName);
    if (owner == nullptr || blindTemplate == nullptr || input.ab == nullptr ||
        !input.ab->running) {
        return;
    }
    // The record can live on the stack because the modal call returns after the dialog has ended.
    BlindTest blind;
    blind.input = &input;
    blind.session.ab = input.ab;
    RunModalDialog(BackendOf(owner), *blindTemplate, owner, BlindTestDialogProc,
                   reinterpret_cast<intptr_t>(&blind));
    // The pointer would dangle once blind goes out of scope; it is cleared only if it still names
    // this record.
    if (test == &blind) {
        test = nullptr;
    }
}

bool BlindTestDialogProc(DialogWindow* dialog, const DialogEvent& event) {
    if (event.message == DialogMessage::Init) {
        // Must come before the null check: events ahead of Init find no record and are reported as
        // unhandled.
        test = reinterpret_cast<BlindTest*>(event.initParam);
    }
    if (test == nullptr) {
        return false;
    }
    BlindTest& blind = *test;
    switch (event.message) {
    case DialogMessage::Init:
        return InitBlindTest(dialog, blind);
    case DialogMessage::Timer:
        if (!blind.finished) {
            // X becomes heard by playing on, with no event of its own, so the hint has to be
            // polled.
            ShowNote(dialog, blind, LookAtBlindTest(blind.session));
        }
        return true;
    case DialogMessage::Command:
        HandleBlindCommand(dialog, blind, event.id);
        return true;
    case DialogMessage::Notify:
        // A new count means a new draw, which would discard answers; it is taken only while none
        // stands.
        if (event.id == ControlBlindTrials && event.code == ComboSelectionChanged &&
            blind.session.run.current == 0 && !blind.finished) {
            if (StartRun(blind, GetComboSelection(dialog, ControlBlindTrials))) {
                ShowTrial(dialog, blind);
            }
        }
        return true;
    case DialogMessage::DropFiles:
        return true;
    }
    return false;
}
