// The listening modes of velmorandquist-cli: --compare switches between a WAV file and the Ogg
// file made from it at the same position; --abx tests blind whether the two can be told apart.
#pragma once

#include "app/cli/cli_options.h"

// Runs either mode (options.mode) on options.inputs[0]; the process's exit status: as for
// --play (0 played, 1 not loaded or converted, 3 no sound output, 130 stopped), 2 for no
// terminal on standard input.
int RunListening(const CliOptions& options);
