// The fixtures' calls on the system: a fresh folder, an entry looked at without following a
// link, and a program run without a shell.
#include "tests/support/wav_fixture.h"
#include "tests/support/win32/system_text.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>

namespace fixture {

std::string MakeTempFolder() {
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) {
        return std::string();
    }
    // The tests join names with "/": the folder is given that way too, so that a path the
    // program prints back reads as the test wrote it.
    std::string folder = Utf8Text(std::wstring(base, length));
    for (char& byte : folder) {
        if (byte == '\\') {
            byte = '/';
        }
    }
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = folder + "vq-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(counter.fetch_add(1)) + "-" +
                                 std::to_string(GetTickCount64() % 1000000);
        if (CreateDirectoryW(WidePath(path).c_str(), nullptr)) {
            return path;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    return std::string();
}

bool FileExists(const std::string& path) {
    // A link's own attributes: the link is not followed.
    return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int RunProgram(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return -1;
    }
    std::wstring line = CommandLineOf(arguments);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // No application name: the first word is looked for on PATH, as the Linux side's spawnp.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return -1;
    }
    CloseHandle(process.hThread);
    DWORD code = 0;
    const bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return ended ? ExitStatusOf(code) : -1;
}

}  // namespace fixture
