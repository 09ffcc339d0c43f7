/*
 * Defines the constant version record, packing the four version numbers in pairs into 32-bit
 * words.
 */
#include "resources/version_resource.h"

#include "resources/version_numbers.h"

// A larger minor or revision would spill into its neighbour's bits.
static_assert(fileVersionMajor <= 0xFFFF && fileVersionMinor <= 0xFFFF &&
                  fileVersionBuild <= 0xFFFF && fileVersionRevision <= 0xFFFF,
              "each part of a file version has 16 bits");

// Major 1 with minor 2 gives 0x00010002.
const VersionResource versionResource = {
    {
        fileVersionMajor << 16 | fileVersionMinor,
        fileVersionBuild << 16 | fileVersionRevision,
        0,
        0,
        fileFlagsMask,
        0,
        FileOsWindows32,
        FileTypeApplication,
    },
    versionStringBlock,
    fileVersionText,
    versionLanguage,
    versionCodePage,
};
