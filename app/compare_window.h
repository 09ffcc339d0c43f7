// The Compare dialog, "DLG_COMPARE": the selected source (A) against the .ogg beside it or an
// encoding of it at any quality (B), made in memory on a worker when chosen and kept while the
// dialog is open, heard at the same position; "Use this quality" keeps the chosen quality in the
// settings, as Config would.
#pragma once

#include "platform/dialog.h"

#include <cstdint>
#include <string>
#include <vector>

struct SoundBackend;

// The results list's "Compare..." on the source at sourcePath, on the drop window's thread
// while no job runs and nothing plays there. Runs the dialog modally, owned by owner, its
// listening stream on soundBackend in place of the window's, and frees its sounds and
// encodings when it closes. Says nothing when the source cannot be read.
void RunCompareCommand(DialogWindow* owner, const std::string& sourcePath,
                       const SoundBackend* soundBackend);

// Its Init parameter is the address of the dialog's record, which RunCompareCommand makes.
bool CompareDialogProc(DialogWindow* dialog, const DialogEvent& event);

// For tests, on the window's thread while the dialog is open: the stream made at the quality of
// that row of the settings' table, empty while none was made.
std::vector<uint8_t> CompareEncodingAt(int quality);
// The side heard (SideA, SideB), -1 while nothing plays.
int CompareHeardSide();
