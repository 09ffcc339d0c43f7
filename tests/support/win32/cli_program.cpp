/*
 * Runs a built program from a test and brings back its two output streams and exit status, and
 * works out where the build put that program. The caller's arguments become one command line, and
 * its environment changes are merged into this process's own variables. Two pipes carry the
 * child's output, one drained on a helper thread and one on the calling thread, and the exit code
 * is asked for once both have ended. A failure before the child starts returns the result as it
 * was constructed.
 */
#include "tests/support/cli_program.h"
#include "tests/support/win32/system_text.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <thread>

namespace fixture {

namespace {

// Closes its handle at the end of the scope, so the early returns in RunCapturing need no cleanup
// of their own. CreateFileW reports failure as INVALID_HANDLE_VALUE, while an unused handle stays
// null, hence both tests. Copying is off because two owners would close one handle twice.
struct OwnedHandle {
    HANDLE handle = nullptr;
    OwnedHandle() = default;
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};

void ReadWhole(HANDLE from, std::string& into) {
    char block[4096];
    DWORD n = 0;
    while (ReadFile(from, block, sizeof block, &n, nullptr) && n > 0) {
        into.append(block, n);
    }
}

std::wstring NameOf(const std::wstring& entry) {
    // "=C:=C:\..." entries name a drive's folder: their name starts after the first "=".
    const size_t equals = entry.find(L'=', 1);
    // "PATH=C:\x" gives "PATH" and "=C:=C:\x" gives "=C:"; an entry without a second part comes
    // back whole, since npos takes the rest.
    return entry.substr(0, equals);
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment with the entries given set on top, as a block for
// CreateProcessW.
std::wstring EnvironmentBlock(const std::vector<std::string>& changes) {
    std::vector<std::wstring> entries;
    if (wchar_t* own = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = own; *entry != L'\0'; entry += wcslen(entry) + 1) {
            entries.emplace_back(entry);
        }
        FreeEnvironmentStringsW(own);
    }
    for (const std::string& change : changes) {
        const std::wstring wide =
            WideText(change.find('=') == std::string::npos ? change + "=" : change);
        const std::wstring name = NameOf(wide);
        // The old entry goes first, so that a name is not listed twice and the later of two
        // changes wins: "Path=a" gives way to "PATH=b".
        entries.erase(std::remove_if(
                          entries.begin(), entries.end(),
                          [&](const std::wstring& entry) { return SameName(NameOf(entry), name); }),
                      entries.end());
        entries.push_back(wide);
    }
    // Windows keeps the block sorted by name, without regard to case.
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        const std::wstring x = NameOf(a);
        const std::wstring y = NameOf(b);
        return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                    static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    // A=1 and B=2 become A=1, null, B=2, null, null: the extra null ends the block.
    block += L'\0';
    return block;
}

}  // namespace

std::string BuiltProgramFolder() {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (length == 0) {
            return std::string();
        }
        // A length equal to the buffer's size means the path was cut, so the buffer doubles, from
        // 260 to 520 at first, and the call is repeated.
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    // The test programs live in BUILD\tests, the programs in BUILD\bin.
    const size_t tests = self.find_last_of(L"\\/");
    // For C:\b\tests\t.exe the separators are at 10 and 4, so the result is C:\b\bin.
    const size_t build = tests == std::wstring::npos ? tests : self.find_last_of(L"\\/", tests - 1);
    if (build == std::wstring::npos) {
        return std::string();
    }
    return Utf8Text(self.substr(0, build)) + "\\bin";
}

std::string BuiltCliPath() { return BuiltProgramFolder() + "\\velmorandquist-cli.exe"; }

ProgramRun RunCapturing(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment) {
    ProgramRun run;
    if (arguments.empty()) {
        return run;
    }
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    OwnedHandle outRead, outWrite, errRead, errWrite, nothing;
    if (!CreatePipe(&outRead.handle, &outWrite.handle, &inherited, 0) ||
        !CreatePipe(&errRead.handle, &errWrite.handle, &inherited, 0)) {
        return run;
    }
    // Only the child's ends are inherited.
    SetHandleInformation(outRead.handle, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead.handle, HANDLE_FLAG_INHERIT, 0);
    // A child that reads its standard input meets the end at once instead of waiting for the
    // test's console.
    nothing.handle = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.handle;
    startup.hStdOutput = outWrite.handle;
    startup.hStdError = errWrite.handle;
    std::wstring line = CommandLineOf(arguments);
    std::wstring program = WideText(arguments[0]);
    std::wstring block = EnvironmentBlock(environment);
    PROCESS_INFORMATION process = {};
    // The program is named by its path, so PATH is not searched. CreateProcessW may write into the
    // command line, which therefore has to be a modifiable buffer, and the flag tells it that the
    // block holds wide characters.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &process)) {
        return run;
    }
    CloseHandle(process.hThread);
    OwnedHandle child;
    child.handle = process.hProcess;
    // The parent's copies of the write ends closed, each read ends when the child's do.
    CloseHandle(outWrite.handle);
    outWrite.handle = nullptr;
    CloseHandle(errWrite.handle);
    errWrite.handle = nullptr;
    // Both at once: a program that fills one pipe while the other is read would never end.
    std::thread errors([&] { ReadWhole(errRead.handle, run.err); });
    ReadWhole(outRead.handle, run.out);
    errors.join();
    DWORD code = 0;
    if (WaitForSingleObject(child.handle, INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(child.handle, &code)) {
        run.status = ExitStatusOf(code);
    }
    return run;
}

}  // namespace fixture
