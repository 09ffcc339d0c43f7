// velmorandquist-cli --version: the version, the window's version label and the libvorbis the
// program runs with, one a line.
#pragma once

#include "app/cli/cli_options.h"

int PrintVersion(const CliOptions& options);
