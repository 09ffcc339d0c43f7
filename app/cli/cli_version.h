// velmorandquist-cli --version: the numbers of the window's version label and the libvorbis the
// program runs with.
#pragma once

#include "app/cli/cli_options.h"

int PrintVersion(const CliOptions& options);
