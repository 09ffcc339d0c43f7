#include "platform/settings_folder.h"

#include "platform/path_rules.h"
#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

#include <shlobj.h>

namespace {

// FOLDERID_RoamingAppData, here so that no GUID library need be linked for it.
constexpr KNOWNFOLDERID kRoamingAppData = {
    0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};

// The roaming application data folder, "%APPDATA%"; empty when the system names none.
std::string RoamingAppData() {
    wchar_t* folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(kRoamingAppData, 0, nullptr, &folder);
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
