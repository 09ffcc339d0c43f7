#include "platform/settings_folder.h"

#include "platform/path_rules.h"
#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace {

// The roaming application data folder, "%APPDATA%"; empty when the system names none.
std::string RoamingAppData() {
    wchar_t* folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
    std::string utf8;
    if (SUCCEEDED(result) && folder != nullptr) {
        utf8 = Utf8FromWide(folder);
    }
    // The shell's allocator took it: freed by the same, which the shell hands out itself.
    IMalloc* allocator = nullptr;
    if (folder != nullptr && SUCCEEDED(SHGetMalloc(&allocator)) && allocator != nullptr) {
        allocator->Free(folder);
        allocator->Release();
    }
    return utf8;
}

}  // namespace

std::string UserSettingsFolder(const std::string& programName) {
    const std::string appData = RoamingAppData();
    if (appData.empty() || !IsAbsolutePath(appData, WindowsPathRules)) {
        return std::string();
    }
    // Windows programs name their folders as the program is written, with a capital.
    std::string name = programName;
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') {
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
    }
    return JoinPath(appData, name, WindowsPathRules);
}
