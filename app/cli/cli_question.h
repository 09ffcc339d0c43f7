// The Overwrite? question of velmorandquist-cli, asked on the terminal.
#pragma once

#include "platform/dialog.h"

#include <string>

// The headless drop window's answerer: asks Overwrite? on the terminal when standard input is
// one (stdinIsTerminal), otherwise answers Cancel so that nothing is overwritten unasked; every
// other box (the completion notice) gets Ok.
DialogAnswer AnswerMessageBox(const std::string& text, const std::string& caption,
                              MessageButtons buttons, MessageIcon icon);

extern bool stdinIsTerminal;
