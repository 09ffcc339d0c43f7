#include "app/cli/cli_version.h"

#include "app/version_label.h"

#include <vorbis/codec.h>

#include <cstdio>

int PrintVersion(const CliOptions&) {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
    int32_t revision = 0;
    GetFileVersionNumbers(&major, &minor, &build, &revision);
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    GetBuildDate(year, month, day);
    // The library actually loaded, which may be newer than the headers built against.
    std::printf("velmorandquist-cli %s\n%s\n",
                FormatVersionLabel(major, minor, build, revision, year, month, day).c_str(),
                vorbis_version_string());
    return ExitOk;
}
