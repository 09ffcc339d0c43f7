// The version resource of the executable.
#pragma once

#include "platform/module_info.h"

#include <cstdint>

struct VersionResource {
    FixedFileInfo fixed;
    const char* stringBlock;     // language and code page of the one string block, in hex
    const char* fileVersion;     // the block's only string, "FileVersion"
    uint16_t translationLanguage;
    uint16_t translationCodePage;
};

extern const VersionResource versionResource;

// Registers versionResource as the executable's version resource while the executable starts.
// Nothing reads it: the build names it (hence the C linkage) so that every executable linking
// the resources keeps it.
extern "C" const bool versionResourceRegistered;
