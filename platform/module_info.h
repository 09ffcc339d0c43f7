// The running executable: where it lives, and the fixed part of its version resource.
#pragma once

#include <cstdint>
#include <string>

// The fixed part of a version resource. Each version is two 32-bit halves: major in the high
// 16 bits of the most significant half, minor in its low 16 bits; build and revision likewise
// in the least significant half.
struct FixedFileInfo {
    uint32_t fileVersionMs;
    uint32_t fileVersionLs;
    uint32_t productVersionMs;
    uint32_t productVersionLs;
    uint32_t fileFlagsMask;
    uint32_t fileFlags;
    uint32_t fileOs;
    uint32_t fileType;
};

inline constexpr uint32_t FileOsWindows32 = 0x00000004;
inline constexpr uint32_t FileTypeApplication = 0x00000001;

// The executable's full path, of any length; empty when it cannot be found out.
std::string GetExecutablePath();
// The executable's path without its last component; empty when the path is unknown.
std::string GetExecutableFolder();

// The resources linked into the executable register its version resource here (nullptr takes
// it away again).
void RegisterExecutableVersion(const FixedFileInfo* info);
// Copies the fixed part of the executable's version resource; false when it has none.
bool GetExecutableFileVersion(FixedFileInfo& info);
