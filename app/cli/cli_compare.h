// The listening modes of velmorandquist-cli: --compare switches between a WAV file and the Ogg
// file made from it at the same position; --abx tests blind whether the two can be told apart.
#pragma once

// True when the arguments ask for --compare or --abx (and not for --help).
bool IsCompareCommand(int argc, char** argv);
// Parses the arguments of either mode itself and runs it; the process's exit status: as for
// --play (0 played, 1 not loaded or converted, 3 no sound output, 130 stopped), 2 for bad
// usage or no terminal on standard input.
int RunCompareCommand(int argc, char** argv);
