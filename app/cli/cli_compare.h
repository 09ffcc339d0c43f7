// The listening modes of velmorandquist-cli: --compare switches between two versions of a sound
// (a WAV file and the Ogg file made from it, or any two files) at the same position; --abx
// tests blind whether the two can be told apart.
#pragma once

#include "app/cli/cli_options.h"

// Runs either mode (options.mode) on options.inputs; the process's exit status: as for
// --play (0 played, 1 not loaded or converted, 3 no sound output, 130 stopped), 2 for no
// terminal on standard input.
int RunListening(const CliOptions& options);
