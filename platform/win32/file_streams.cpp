#include "platform/file_streams.h"

#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

#include <io.h>

#include <cerrno>

FILE* OpenFileStream(const std::string& path, const char* mode) {
    std::wstring widePath;
    std::wstring wideMode;
    if (!WidePathFromUtf8(path, widePath) || !WideFromUtf8(mode, wideMode)) {
        errno = EILSEQ;  // no file the system has is named so
        return nullptr;
    }
    FILE* stream = _wfopen(widePath.c_str(), wideMode.c_str());
    // The C library makes a file held by another program "Permission denied"; the system
    // still knows which it was.
    if (stream == nullptr && errno == EACCES && _doserrno == ERROR_SHARING_VIOLATION) {
        errno = Win32FailureCode(ERROR_SHARING_VIOLATION);
    }
    return stream;
}

bool SeekFileStream(FILE* stream, int64_t offset, int origin) {
    return _fseeki64(stream, offset, origin) == 0;
}

int64_t FileStreamPosition(FILE* stream) { return _ftelli64(stream); }

int64_t ReadFileStreamAt(FILE* stream, uint64_t offset, void* buffer, size_t bytes) {
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    // A read at an offset moves the file pointer of a handle opened for plain reads, which is
    // where the stream reads next: it is put back where it was.
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(file, zero, &position, FILE_CURRENT)) {
        SetErrnoFromLastError();
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // One call reads at most what a DWORD counts; fewer bytes than asked is a valid answer.
    const DWORD asked = bytes > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes);
    DWORD got = 0;
    const bool read = ReadFile(file, buffer, asked, &got, &at) != 0;
    const DWORD error = read ? ERROR_SUCCESS : GetLastError();
    SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    if (!read) {
        if (error == ERROR_HANDLE_EOF) {
            return 0;
        }
        errno = FailureCodeFromWin32Error(error);
        return -1;
    }
    return static_cast<int64_t>(got);
}
