#include "platform/file_system.h"

#include "platform/folder_listing.h"

#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A symbolic link or a junction: a name that stands for another place. Other reparse points
// (a file kept in the cloud, a deduplicated one) are the entry itself.
bool IsLinkTag(DWORD attributes, DWORD reparseTag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           IsReparseTagNameSurrogate(reparseTag);
}

// The entry itself, a link followed, opened for no access at all: enough to ask about it,
// whatever its permissions, and a folder opens too.
HANDLE OpenForQuery(const std::wstring& wide) {
    return CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool QueryFollowed(const std::string& path, BY_HANDLE_FILE_INFORMATION& info, int* error) {
    std::wstring wide;
    if (!WidePathFromUtf8(path, wide)) {
        if (error != nullptr) {
            *error = ENOENT;  // no name the system has is spelled so
        }
        return false;
    }
    OwnedHandle file(OpenForQuery(wide));
    if (!file.Valid() || !GetFileInformationByHandle(file.handle, &info)) {
        const int code = FailureCodeFromWin32Error(GetLastError());
        if (error != nullptr) {
            *error = code;
        }
        return false;
    }
    if (error != nullptr) {
        *error = 0;
    }
    return true;
}

// GetFileAttributesExW asks the folder and opens nothing; only a link needs following.
bool QueryAttributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data, DWORD& error) {
    std::wstring wide;
    if (!WidePathFromUtf8(path, wide)) {
        error = ERROR_FILE_NOT_FOUND;
        return false;
    }
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        error = GetLastError();
        return false;
    }
    error = ERROR_SUCCESS;
    return true;
}

bool IsFolderAttributes(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

}  // namespace

bool IsFolderPath(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    DWORD error = 0;
    if (!QueryAttributes(path, data, error)) {
        return false;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return IsFolderAttributes(data.dwFileAttributes);
    }
    // A link to a folder is marked a folder itself, also when its target is gone.
    BY_HANDLE_FILE_INFORMATION info;
    return QueryFollowed(path, info, nullptr) && IsFolderAttributes(info.dwFileAttributes);
}

namespace {

std::wstring ListingPattern(const std::string& path, bool& converted) {
    std::wstring wide;
    converted = WidePathFromUtf8(path, wide);
    if (!wide.empty() && wide.back() != L'\\') {
        wide.push_back(L'\\');
    }
    wide.push_back(L'*');
    return wide;
}

// The reason a folder could not be listed, as opendir would give it: ENOENT for nothing
// there, ENOTDIR for a file.
int ReasonNotListed(const std::string& path, DWORD error) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    DWORD attributesError = 0;
    if (QueryAttributes(path, data, attributesError) &&
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
        !IsFolderAttributes(data.dwFileAttributes)) {
        return ENOTDIR;
    }
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return ENOENT;
    }
    return FailureCodeFromWin32Error(error);
}

bool TakeEntry(const WIN32_FIND_DATAW& found, std::vector<FolderEntry>& entries, int& error) {
    const std::wstring_view name(found.cFileName);
    if (name == L"." || name == L"..") {
        return true;
    }
    FolderEntry entry;
    entry.name = Utf8FromWide(name);
    // The reparse tag is in dwReserved0 whenever the attributes mark a reparse point.
    entry.isFolder = IsFolderAttributes(found.dwFileAttributes) &&
                     !IsLinkTag(found.dwFileAttributes, found.dwReserved0);
    try {
        entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
        return false;
    }
    return true;
}

}  // namespace

FolderListing* OpenFolderListing(const std::string& path, int& error) {
    FolderListing* listing = new (std::nothrow) FolderListing;
    if (listing == nullptr) {
        error = ENOMEM;
        return nullptr;
    }
    bool converted = false;
    const std::wstring pattern = ListingPattern(path, converted);
    if (!converted) {
        error = ENOENT;
        delete listing;
        return nullptr;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD firstError = GetLastError();
        // The root of an empty drive has no "." to find: nothing found in a folder is an
        // empty listing.
        if (firstError == ERROR_FILE_NOT_FOUND && IsFolderPath(path)) {
            return listing;
        }
        error = ReasonNotListed(path, firstError);
        delete listing;
        return nullptr;
    }
    bool more = TakeEntry(found, listing->entries, listing->error);
    while (more) {
        if (!FindNextFileW(search, &found)) {
            const DWORD nextError = GetLastError();
            if (nextError != ERROR_NO_MORE_FILES) {
                listing->error = FailureCodeFromWin32Error(nextError);
            }
            break;
        }
        more = TakeEntry(found, listing->entries, listing->error);
    }
    FindClose(search);
    SortFolderListing(*listing);
    return listing;
}

namespace {

uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

}  // namespace

uint64_t FileSizeInBytes(const std::string& path, int* error) {
    // The folder's own record holds the size: nothing is opened unless a link must be followed,
    // so neither the file's permissions nor a program holding it stop us from learning it.
    WIN32_FILE_ATTRIBUTE_DATA data;
    DWORD attributesError = 0;
    if (!QueryAttributes(path, data, attributesError)) {
        // A system file in use (the page file) cannot even be asked about; its folder can.
        WIN32_FIND_DATAW found;
        std::wstring wide;
        HANDLE search = attributesError == ERROR_SHARING_VIOLATION && WidePathFromUtf8(path, wide)
                            ? FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found,
                                               FindExSearchNameMatch, nullptr, 0)
                            : INVALID_HANDLE_VALUE;
        if (search == INVALID_HANDLE_VALUE) {
            if (error != nullptr) {
                *error = FailureCodeFromWin32Error(attributesError);
            }
            return 0;
        }
        FindClose(search);
        data.dwFileAttributes = found.dwFileAttributes;
        data.nFileSizeHigh = found.nFileSizeHigh;
        data.nFileSizeLow = found.nFileSizeLow;
    }
    if (error != nullptr) {
        *error = 0;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        BY_HANDLE_FILE_INFORMATION info;
        if (!QueryFollowed(path, info, error)) {
            return 0;
        }
        return IsFolderAttributes(info.dwFileAttributes) ? 0 : SizeOf(info);
    }
    if (IsFolderAttributes(data.dwFileAttributes) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return 0;
    }
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool PathEntryExists(const std::string& path) {
    std::wstring wide;
    if (!WidePathFromUtf8(path, wide)) {
        return false;
    }
    // Attributes are read without following a link: one whose target is gone still exists.
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    // A file the system holds for itself cannot be asked about, but is there.
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool CreateFolder(const std::string& path, unsigned permissions) {
    (void)permissions;  // a new folder takes what its parent passes on to it
    if (path.empty()) {
        return false;
    }
    // Each folder above first, from the top, below the root. A failure tells nothing by
    // itself (most of them exist already); whether the last one is a folder is all that
    // counts.
    const size_t root = PathRootLength(path, WindowsPathRules);
    for (size_t at = root; at < path.size(); ++at) {
        if ((path[at] == '\\' || path[at] == '/') && at > root) {
            std::wstring wide;
            if (WidePathFromUtf8(path.substr(0, at), wide)) {
                CreateDirectoryW(wide.c_str(), nullptr);
            }
        }
    }
    std::wstring wide;
    if (WidePathFromUtf8(path, wide)) {
        CreateDirectoryW(wide.c_str(), nullptr);
    }
    return IsFolderPath(path);
}

FILE* OpenRegularFileForReading(const std::string& path, uint64_t* size) {
    std::wstring wide;
    if (!WidePathFromUtf8(path, wide)) {
        errno = ENOENT;
        return nullptr;
    }
    // Shared for deleting too: the file may be renamed over or removed while it is read, as a
    // file can be elsewhere, and the data read stay the old file's.
    OwnedHandle file(CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = GetLastError();
        // A folder refuses a plain open; it is no regular file, and no system error is told.
        WIN32_FILE_ATTRIBUTE_DATA data;
        DWORD attributesError = 0;
        if (error == ERROR_ACCESS_DENIED && QueryAttributes(path, data, attributesError) &&
            IsFolderAttributes(data.dwFileAttributes)) {
            return nullptr;
        }
        errno = FailureCodeFromWin32Error(error);
        return nullptr;
    }
    // A device or a pipe opens without waiting, but its reads could wait for ever.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file.handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.handle, &info) ||
        IsFolderAttributes(info.dwFileAttributes)) {
        return nullptr;
    }
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(file.handle), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        return nullptr;
    }
    file.Release();
    FILE* stream = _fdopen(descriptor, "rb");
    if (stream == nullptr) {
        _close(descriptor);
        return nullptr;
    }
    if (size != nullptr) {
        *size = SizeOf(info);
    }
    return stream;
}

bool QueryFileIdentity(const std::string& path, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!QueryFollowed(path, info, nullptr)) {
        return false;
    }
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}
