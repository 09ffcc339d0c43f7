// Failure codes on Windows. The contracts carry an int "errno value": a Win32 error that the
// program tells apart (a missing file, a full disk, no permission, a name taken) becomes the
// errno value of the same meaning, so that the program's tests of it and the C library's text
// hold on either system; any other Win32 error is carried whole, as Win32FailureCode(error),
// above every errno value, and FailureReasonText gives the system's own words for it. A file
// held open by another program (a sharing violation) is one of those carried: the C library
// would make it "Permission denied", which sends the user looking at the wrong thing.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Where the carried Win32 errors start; errno values stay far below it.
inline constexpr int kWin32FailureCodeBase = 0x10000;

inline constexpr int Win32FailureCode(DWORD error) {
    return kWin32FailureCodeBase + static_cast<int>(error & 0xFFFF);
}

// The failure code for error (0 for ERROR_SUCCESS).
int FailureCodeFromWin32Error(DWORD error);

// errno set to the failure code of GetLastError(); returns it.
int SetErrnoFromLastError();

// Owns one handle of the kernel: closed when it goes out of scope, unless released.
struct OwnedHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;

    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE h) : handle(h) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() {
        if (Valid()) {
            CloseHandle(handle);
        }
    }
    bool Valid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    HANDLE Release() {
        const HANDLE released = handle;
        handle = INVALID_HANDLE_VALUE;
        return released;
    }
};
