#include "platform/path_rules.h"

#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

PathRules SystemPathRules() { return WindowsPathRules; }

std::string CurrentFolder() {
    std::wstring folder;
    for (;;) {
        // The length asked for counts the end; another thread may change the folder between
        // the two calls, so a short buffer is asked about again.
        const DWORD needed = GetCurrentDirectoryW(0, nullptr);
        if (needed == 0) {
            return std::string();
        }
        folder.assign(needed, L'\0');
        const DWORD got = GetCurrentDirectoryW(needed, folder.data());
        if (got == 0) {
            return std::string();
        }
        if (got < needed) {
            folder.resize(got);
            return Utf8FromWide(folder);
        }
    }
}
