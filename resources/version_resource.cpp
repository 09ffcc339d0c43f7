#include "resources/version_resource.h"

#include "resources/version_numbers.h"

namespace {

static_assert(fileVersionMajor <= 0xFFFF && fileVersionMinor <= 0xFFFF &&
                  fileVersionBuild <= 0xFFFF && fileVersionRevision <= 0xFFFF,
              "each part of a file version has 16 bits");

// The flags that a version resource may declare: debug, prerelease, patched, info inferred.
constexpr uint32_t FileFlagsMask = 0x17;

}  // namespace

const VersionResource versionResource = {
    {
        fileVersionMajor << 16 | fileVersionMinor,
        fileVersionBuild << 16 | fileVersionRevision,
        0,
        0,
        FileFlagsMask,
        0,
        FileOsWindows32,
        FileTypeApplication,
    },
    "041104b0",
    fileVersionText,
    0x0411,
    0x04b0,
};
