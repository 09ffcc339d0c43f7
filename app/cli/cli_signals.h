// The signals that stop velmorandquist-cli: Ctrl-C (SIGINT), SIGTERM, and a hang-up (the
// terminal closed) and the quit key too, so that none of them leaves a cut-short file.
#pragma once

// For a conversion: the first stop sets batchJob.cancelRequested and stops every running
// encoding at its next piece of input; a second one quits at once with 130. The calling thread
// takes the stops from now on. The stop requests must be clear by then (ClearStopRequests).
void StopConversionOnSignals();

// A stop quits at once with 130: for a time when nothing is open that a quit would harm.
void QuitOnStopSignals();
