// The Overwrite? question of velmorandquist-cli, asked on the terminal.
#pragma once

#include "platform/dialog.h"

#include <string>

// The headless window's answerer, on its thread, which takes Ctrl-C: asks the job's Overwrite?
// question (the Yes/No/Cancel box) on the terminal when standard input is one
// (stdinIsTerminal), otherwise answers Cancel so that nothing is overwritten unasked.
DialogAnswer AnswerMessageBox(const std::string& text, const std::string& caption,
                              MessageButtons buttons, MessageIcon icon);

extern bool stdinIsTerminal;
