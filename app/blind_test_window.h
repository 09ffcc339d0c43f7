// The blind test of the Compare dialog, "DLG_BLIND_TEST": A against the B being compared, on
// the Compare dialog's own listening stream, with the terminal's rules: an answer counts only
// once X was heard in its trial, after an answer the same selection is heard again in the next
// one, and nothing tells what X was until the score. The result is saved as the terminal's
// record line, in a file chosen in a save box.
#pragma once

#include "platform/dialog.h"
#include "preview/ab_switch.h"
#include "preview/abx_trials.h"

#include <string>

struct BlindTestInput {
    AbSwitch* ab = nullptr;  // running, with A and B
    AbxLogFile a;            // the two as the record names them
    AbxLogFile b;
    std::string folder;  // where the save box opens
};

// Runs the test modally over owner, on the owner's thread; the switch plays on afterwards.
void RunBlindTest(DialogWindow* owner, const BlindTestInput& input);

// Its Init parameter is the address of the test's record, which RunBlindTest makes.
bool BlindTestDialogProc(DialogWindow* dialog, const DialogEvent& event);

// The trial counts offered, the terminal's 16 first chosen.
inline constexpr int BlindTrialCounts[] = {5, 10, 16, 20, 25, 32};
inline constexpr int BlindDefaultCountRow = 2;
