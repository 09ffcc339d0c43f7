// The progress line of velmorandquist-cli on a terminal's stderr, redrawn by the main thread
// while the job runs.
#pragma once

// Draws the line: while collecting, the Find count; then, with one job, the share of the
// source being encoded, its number and its name; with several, the share of all WAV bytes.
void DrawProgress(bool severalJobs);

// Takes the line off the terminal, so that a row or a message starts on a clean line. Under
// terminalRows.lock.
void ClearProgressLine();
