// A conversion by velmorandquist-cli: the drop window's job on a worker, on every input given,
// with the window's settings and the options over them, while the main thread draws the
// progress and asks the questions.
#pragma once

#include "app/cli/cli_options.h"

// Runs the job and prints what the window would show; returns the exit status.
int RunConversion(const CliOptions& options);
