// The signals that stop velmorandquist-cli: Ctrl-C (SIGINT), SIGTERM, and a hang-up (the
// terminal closed) and the quit key too, so that none of them leaves a cut-short file.
#pragma once

#include <signal.h>

// The stop signals as a set, to block or to wait with.
sigset_t StopSignalSet();

// Every stop signal runs handler from now on.
void HandleStopSignals(void (*handler)(int));

// For a conversion: the first stop sets batchJob.cancelRequested and stops every running
// encoding at its next piece of input; a second one quits at once with 130. Unblocks the stop
// signals on the calling thread. The stop requests must be clear by then (ClearStopRequests).
void StopConversionOnSignals();

// A stop quits at once with 130: for a time when nothing is open that a quit would harm.
void QuitOnStopSignals();
