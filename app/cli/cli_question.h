// The Overwrite? question of velmorandquist-cli. A worker of the job posts it and waits; the
// main thread, the one that takes Ctrl-C, asks it on the terminal and hands the answer back.
#pragma once

#include "platform/dialog.h"

#include <string>

// On a worker: asks whether the .ogg at oggPath may be written over, and waits for the answer.
// One question at a time: a second asker waits for the slot.
DialogAnswer PostOverwriteQuestion(const std::string& oggPath);

// On the main thread, woken by a worker: asks the question posted, if any, and hands its
// answer back. It asks on the terminal when standard input is one (stdinIsTerminal), otherwise
// answers Cancel so that nothing is overwritten unasked; Ctrl-C meanwhile answers Cancel. The
// rows wait while it is on screen.
void ServeOverwriteQuestion();

extern bool stdinIsTerminal;
