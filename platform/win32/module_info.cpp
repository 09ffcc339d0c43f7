#include "platform/module_info.h"

#include "platform/path_rules.h"
#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

std::string GetExecutablePath() {
    // GetModuleFileNameW fills the buffer to its end when the path is longer: asked again,
    // with more room, until the path and its end fit.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (got == 0) {
            return std::string();
        }
        if (got < path.size()) {
            path.resize(got);
            return Utf8FromWide(path);
        }
        if (path.size() >= 0x100000) {
            return std::string();  // far past any path the system can hold
        }
        path.resize(path.size() * 2);
    }
}

std::string GetExecutableFolder() {
    const std::string path = GetExecutablePath();
    // An executable in the root keeps the root as its folder ("C:\\").
    return path.empty() ? std::string() : PathFolder(path, WindowsPathRules);
}
