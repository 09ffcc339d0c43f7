#include "platform/failure_reason.h"

#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

#include <cerrno>
#include <cstring>

int FailureCodeFromWin32Error(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_ACCESS_DENIED:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_CANNOT_MAKE:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        case ERROR_INVALID_PARAMETER:
        case ERROR_NEGATIVE_SEEK:
            return EINVAL;
        default:
            break;
    }
    // An HRESULT that wraps a Win32 error carries the error in its low half; any other
    // HRESULT has no Win32 text of its own.
    if (error <= 0xFFFF || (error & 0xFFFF0000u) == 0x80070000u) {
        return Win32FailureCode(error);
    }
    return EIO;
}

int SetErrnoFromLastError() {
    const int code = FailureCodeFromWin32Error(GetLastError());
    errno = code;
    return code;
}

namespace {

// FormatMessageW's text for error in language, without the line end and the full stop that
// the system puts after it; empty when there is none.
std::string SystemMessage(DWORD error, DWORD language) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return std::string();
    }
    std::wstring_view message(text, length);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.remove_suffix(1);
    }
    std::string utf8 = Utf8FromWide(message);
    LocalFree(text);
    return utf8;
}

}  // namespace

std::string FailureReasonText(int code) {
    if (code >= kWin32FailureCodeBase && code <= kWin32FailureCodeBase + 0xFFFF) {
        const DWORD error = static_cast<DWORD>(code - kWin32FailureCodeBase);
        if (error == ERROR_SHARING_VIOLATION) {
            return "in use by another program";
        }
        // English first, as the C library's own texts are; the user's language where the
        // system has no English text.
        std::string text = SystemMessage(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        if (text.empty()) {
            text = SystemMessage(error, 0);
        }
        return text.empty() ? "Windows error " + std::to_string(error) : text;
    }
    const char* text = std::strerror(code);
    return text != nullptr && *text != '\0' ? std::string(text) : "error " + std::to_string(code);
}
