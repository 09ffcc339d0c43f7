#include "platform/output_names.h"

#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

#include <atomic>

namespace {

std::atomic<bool> everyFolderIgnoresCase{false};

// The per-folder case sensitivity that NTFS has had since Windows 10 (1803), set for folders
// shared with Linux programs; the system's headers may not name it yet.
struct FolderCaseSensitivity {
    ULONG flags = 0;
};
constexpr ULONG kFolderIsCaseSensitive = 0x00000001;
constexpr FILE_INFO_BY_HANDLE_CLASS kCaseSensitiveInfoClass =
    static_cast<FILE_INFO_BY_HANDLE_CLASS>(23);

}  // namespace

bool FolderIgnoresNameCase(const std::string& folder) {
    if (everyFolderIgnoresCase.load(std::memory_order_relaxed)) {
        return true;
    }
    std::wstring wide;
    if (!WidePathFromUtf8(folder, wide)) {
        return false;
    }
    OwnedHandle opened(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!opened.Valid()) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(opened.handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return false;
    }
    // Windows opens names ignoring their case on every file system it has; only a folder
    // marked otherwise tells them apart. A system that cannot be asked has no such folders.
    FolderCaseSensitivity sensitivity;
    if (GetFileInformationByHandleEx(opened.handle, kCaseSensitiveInfoClass, &sensitivity,
                                     sizeof sensitivity) &&
        (sensitivity.flags & kFolderIsCaseSensitive) != 0) {
        return false;
    }
    return true;
}

void TreatEveryFolderAsIgnoringNameCase(bool ignoring) {
    everyFolderIgnoresCase.store(ignoring, std::memory_order_relaxed);
}
