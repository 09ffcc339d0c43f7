// The progress line of velmorandquist-cli on a terminal's stderr, redrawn by the main thread
// while the job runs.
#pragma once

#include <string>

// The text that writes line over the one the cursor is on, on stderr's terminal; and the text
// that clears that line and leaves the cursor at its start.
std::string LineInPlace(const std::string& line);
std::string ClearedLine();

// Draws the line: while collecting, the Find count; then the share of all WAV bytes encoded,
// with one job beside the number and the name of the source being encoded.
void DrawProgress(bool severalJobs);

// Takes the line off the terminal, so that a row or a message starts on a clean line. Under
// terminalRows.lock.
void ClearProgressLine();
