#include "platform/replacement_file.h"

#include "platform/path_rules.h"
#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The hidden names start as on Linux, so that a leftover of ours is recognisable anywhere.
constexpr const char* kHiddenPrefix = ".vq-partial-";

// The stream's buffer is ours, as on Linux: the pages of a long sound in large writes.
constexpr size_t kStreamBufferBytes = 64 * 1024;

// How a temporary that the system deletes when its handle closes is kept once complete. A
// file created delete-on-close can be saved only through the extended disposition, which the
// system has from Windows 10 (1809) on, on the file systems that take it; elsewhere the file
// is created plainly and marked for deletion at once, a mark that the plain disposition takes
// away again. Each file keeps its own way: the volumes of one system may differ.
enum DeletionWay : int { kDeletedOnClose = 1, kMarkedForDeletion = 2 };
// Once the extended disposition has failed, later files take the other way from the start:
// it works everywhere, and costs no file made and deleted at once.
std::atomic<bool> extendedDispositionFailed{false};

// The extended disposition, which the headers name only for newer targets than ours.
constexpr FILE_INFO_BY_HANDLE_CLASS kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct DispositionEx {
    DWORD flags = 0;
};
constexpr DWORD kDispositionDelete = 0x00000001;
constexpr DWORD kDispositionOnClose = 0x00000008;

bool SetDisposition(HANDLE file, int way, bool deleted) {
    if (way == kDeletedOnClose) {
        DispositionEx disposition;
        disposition.flags = kDispositionOnClose | (deleted ? kDispositionDelete : 0);
        return SetFileInformationByHandle(file, kDispositionInfoEx, &disposition,
                                          sizeof disposition) != 0;
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

std::string RandomSuffix() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<uint32_t> counter{0};
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    uint64_t bits = static_cast<uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15ull ^
                    (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^
                    (static_cast<uint64_t>(GetCurrentThreadId()) << 12) ^
                    counter.fetch_add(1, std::memory_order_relaxed);
    std::string suffix(6, 'X');
    for (char& letter : suffix) {
        letter = letters[bits % (sizeof letters - 1)];
        bits /= sizeof letters - 1;
    }
    return suffix;
}

// A new hidden file beside the target that the system deletes should the process end before
// it is kept; INVALID_HANDLE_VALUE, with errno, when the folder cannot take one.
HANDLE OpenTemporary(const std::string& folder, std::string& temporaryPath, int& way) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = JoinPath(folder, kHiddenPrefix + RandomSuffix());
        std::wstring wide;
        if (!WidePathFromUtf8(temporaryPath, wide)) {
            errno = EILSEQ;
            break;
        }
        way = extendedDispositionFailed.load(std::memory_order_relaxed) ? kMarkedForDeletion
                                                                        : kDeletedOnClose;
        const DWORD flags =
            FILE_ATTRIBUTE_HIDDEN | (way == kDeletedOnClose ? FILE_FLAG_DELETE_ON_CLOSE : 0);
        HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  flags, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                continue;
            }
            errno = FailureCodeFromWin32Error(error);
            break;
        }
        // Setting the extended disposition to what it is already tells whether this file can
        // be kept; without it the flag is for good, and the file goes at once.
        if (way == kDeletedOnClose && !SetDisposition(file, way, true)) {
            extendedDispositionFailed.store(true, std::memory_order_relaxed);
            CloseHandle(file);
            --attempt;
            continue;
        }
        if (way == kMarkedForDeletion && !SetDisposition(file, way, true)) {
            SetErrnoFromLastError();
            CloseHandle(file);
            DeleteFileW(wide.c_str());
            break;
        }
        return file;
    }
    temporaryPath.clear();
    return INVALID_HANDLE_VALUE;
}

// An entry that could not be opened for writing stays as it was, as it would under a plain
// overwrite; so does a folder. A link is replaced itself, so only its own name must be free to
// go. False, with errno, when the target may not be replaced.
bool CanReplace(const std::wstring& target, bool& existed) {
    existed = false;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return true;  // a missing folder shows when the temporary cannot be made
        }
        existed = true;
        errno = FailureCodeFromWin32Error(error);
        return false;
    }
    existed = true;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return false;
    }
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // The system refuses to replace a read-only file too, but a file system that keeps the
    // attribute as permissions (a share, Wine's) may let an administrator write to it.
    if (!link && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        errno = EACCES;
        return false;
    }
    // DELETE is what the rename needs of it: another program that holds it without sharing
    // that (or writing) makes this open fail, with a sharing violation, as the rename would.
    OwnedHandle file(CreateFileW(
        target.c_str(), DELETE | (link ? 0 : GENERIC_WRITE), kShareAll, nullptr, OPEN_EXISTING,
        link ? FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr));
    if (!file.Valid()) {
        SetErrnoFromLastError();
        return false;
    }
    return true;
}

// The name the rename takes: the kernel's own spelling of the prefixed path.
std::wstring KernelPathOf(const std::wstring& wide) {
    if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) {
        return L"\\??\\" + wide.substr(4);
    }
    return wide;
}

// The rename that also replaces a target that another program holds open while sharing its
// deletion (as this program's own readers do), as a rename on Linux would: the system has it
// from Windows 10 (1709) on, on NTFS.
constexpr FILE_INFO_BY_HANDLE_CLASS kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x00000001;
constexpr DWORD kRenamePosixSemantics = 0x00000002;

bool RenameOverTarget(HANDLE file, const std::wstring& target) {
    const std::wstring name = KernelPathOf(target);
    const size_t nameBytes = name.size() * sizeof(wchar_t);
    const size_t size = offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t);
    std::vector<uint64_t> storage((size + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
    DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
    std::memcpy(rename, &flags, sizeof flags);  // the first member, a DWORD of flags here
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::copy(name.begin(), name.end(), rename->FileName);
    if (SetFileInformationByHandle(file, kRenameInfoEx, rename, static_cast<DWORD>(size))) {
        return true;
    }
    // An older system, or a file system without the flags (FAT): the plain rename.
    flags = 0;
    std::memcpy(rename, &flags, sizeof flags);
    rename->ReplaceIfExists = TRUE;
    return SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(size)) != 0;
}

// The reason a rename over target failed: a program holding the target without sharing its
// deletion gets a reason of its own, which a plain "access denied" would hide.
int ReasonNotRenamed(DWORD error, const std::wstring& target) {
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
        OwnedHandle held(CreateFileW(target.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                     nullptr));
        if (!held.Valid() && GetLastError() == ERROR_SHARING_VIOLATION) {
            return Win32FailureCode(ERROR_SHARING_VIOLATION);
        }
    }
    return error == ERROR_SUCCESS ? EIO : FailureCodeFromWin32Error(error);
}

// The complete file, its stream closed, is kept and takes the target's name; on any failure
// it is deleted as it would have been.
bool KeepAndRename(OwnedHandle& kept, int way, const std::string& temporaryPath,
                   const std::string& targetPath) {
    const HANDLE file = kept.handle;
    std::wstring target;
    if (!WidePathFromUtf8(targetPath, target)) {
        errno = EILSEQ;
        return false;
    }
    if (!SetDisposition(file, way, false)) {
        SetErrnoFromLastError();
        return false;
    }
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) &&
        RenameOverTarget(file, target)) {
        return true;
    }
    errno = ReasonNotRenamed(GetLastError(), target);
    if (!SetDisposition(file, way, true)) {
        // No way left to have the system delete it: by name, once the handle is closed.
        CloseHandle(kept.Release());
        std::wstring wide;
        if (WidePathFromUtf8(temporaryPath, wide)) {
            DeleteFileW(wide.c_str());
        }
    }
    return false;
}

}  // namespace

bool BeginReplacement(const std::string& targetPath, ReplacementFile& file) {
    file.stream = nullptr;
    file.targetPath = targetPath;
    file.temporaryPath.clear();
    file.targetExisted = false;
    std::wstring target;
    if (!WidePathFromUtf8(targetPath, target)) {
        errno = EILSEQ;
        return false;
    }
    if (!CanReplace(target, file.targetExisted)) {
        return false;
    }
    OwnedHandle temporary(
        OpenTemporary(PathFolder(targetPath), file.temporaryPath, file.deletionWay));
    if (!temporary.Valid()) {
        return false;
    }
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(temporary.handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        return false;  // the handle's close deletes the file
    }
    temporary.Release();
    file.stream = _fdopen(descriptor, "wb");
    if (file.stream == nullptr) {
        _close(descriptor);
        return false;
    }
    // Without it the stream takes a buffer of its own.
    file.buffer.reset(new (std::nothrow) char[kStreamBufferBytes]);
    if (file.buffer != nullptr) {
        setvbuf(file.stream, file.buffer.get(), _IOFBF, kStreamBufferBytes);
    }
    return true;
}

bool FinishReplacement(ReplacementFile& file, bool written) {
    if (file.stream == nullptr) {
        return false;
    }
    // The last buffered bytes reach the file only now, so a full disk may show only here.
    bool done = written && std::fflush(file.stream) == 0;
    // A second handle keeps the file after the stream's close, whose error must be known
    // before the file may take the target's place.
    HANDLE kept = INVALID_HANDLE_VALUE;
    if (done) {
        const HANDLE own = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file.stream)));
        done = DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &kept, 0, FALSE,
                               DUPLICATE_SAME_ACCESS) != 0;
        if (!done) {
            SetErrnoFromLastError();
        }
    }
    // The reason of a failure is the caller's to tell, not the close's.
    const int error = errno;
    const bool closed = std::fclose(file.stream) == 0;
    file.stream = nullptr;
    file.buffer.reset();
    if (!done) {
        errno = error;
        return false;
    }
    OwnedHandle keptFile(kept);
    if (!closed) {
        return false;  // the kept handle's close deletes the file
    }
    return KeepAndRename(keptFile, file.deletionWay, file.temporaryPath, file.targetPath);
}

void AllowUnnamedReplacementFiles(bool allowed) {
    (void)allowed;  // every replacement here goes through a named temporary file
}
