#include "app/cli/cli_version.h"

#include "app/version_label.h"

#include <vorbis/codec.h>

#include <cstdio>

int PrintVersion(const CliOptions&) {
    // The library actually loaded, which may be newer than the headers built against.
    std::printf("%s\n%s\n", VersionLines("velmorandquist-cli").c_str(), vorbis_version_string());
    return ExitOk;
}
