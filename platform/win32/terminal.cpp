#include "platform/terminal.h"

#include "platform/win32/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

// The console of Windows stands in for the terminal. Its stops (Ctrl-C, Ctrl-Break, the
// window closed, the session ending) come to a handler on a thread that the system starts for
// each, never by cutting into a thread of the program's: holding them back is nothing to do,
// and they always reach the thread that waits with WaitForTerminal. A parent cannot leave one
// pending: a Ctrl-C that comes while they are ignored is lost.

namespace {

std::atomic<int> stopsReceived{0};
std::atomic<int> stopsSeen{0};  // by the last WaitForTerminal
std::atomic<bool> wakeRequested{false};
std::atomic<StopHandler> stopHandler{nullptr};

// Auto-reset: a stop or a wake-up that comes before the wait begins still ends it at once.
HANDLE wakeEvent = nullptr;
std::once_flag wakeEventMade;
std::once_flag handlerAdded;

std::atomic<bool> terminalSaved{false};
HANDLE savedInput = nullptr;
DWORD savedMode = 0;

// The console takes UTF-8 and the cursor sequences of the progress lines while the program
// runs; the settings it had go back at the end, since the console is the shell's as well.
struct OutputSettings {
    UINT codePage = 0;  // 0: not changed
    HANDLE streams[2] = {nullptr, nullptr};
    DWORD modes[2] = {0, 0};
    bool changed[2] = {false, false};
};
OutputSettings outputSettings;
std::atomic<bool> outputRestored{false};

// What a console read brought beyond what the caller could take, as UTF-8.
struct InputBytes {
    uint8_t bytes[256];
    int start = 0;
    int end = 0;
    wchar_t highSurrogate = 0;  // the first half of a pair whose second has not come yet
};
InputBytes inputBytes;

DWORD HandleNumber(StandardStream stream) {
    return stream == StandardStream::Input    ? STD_INPUT_HANDLE
           : stream == StandardStream::Output ? STD_OUTPUT_HANDLE
                                              : STD_ERROR_HANDLE;
}

HANDLE StandardHandle(StandardStream stream) { return GetStdHandle(HandleNumber(stream)); }

bool IsConsole(HANDLE handle, DWORD& mode) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

void RestoreOutput() {
    if (outputRestored.exchange(true, std::memory_order_relaxed)) {
        return;
    }
    for (int i = 0; i < 2; ++i) {
        if (outputSettings.changed[i]) {
            SetConsoleMode(outputSettings.streams[i], outputSettings.modes[i]);
        }
    }
    if (outputSettings.codePage != 0) {
        SetConsoleOutputCP(outputSettings.codePage);
    }
}

// Once at start, before main: names print whole from their UTF-8, and "\033[K" clears a line
// on every console that knows the sequences (Windows 10 and later).
struct OutputSetUp {
    OutputSetUp() {
        const UINT codePage = GetConsoleOutputCP();
        if (codePage != 0 && codePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
            outputSettings.codePage = codePage;
        }
        const StandardStream streams[2] = {StandardStream::Output, StandardStream::Error};
        const int descriptors[2] = {1, 2};
        for (int i = 0; i < 2; ++i) {
            HANDLE handle = StandardHandle(streams[i]);
            DWORD mode = 0;
            if (!IsConsole(handle, mode)) {
                continue;
            }
            // In text mode a C library may read the bytes as its locale's characters and
            // convert them once more on their way to the console; the console's own line
            // ends need no "\r" from it. A file or a pipe keeps the text mode's "\r\n".
            _setmode(descriptors[i], _O_BINARY);
            if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
                continue;
            }
            // stdout and stderr are most often the same console: changed once, given back once.
            if (i == 1 && outputSettings.changed[0] && handle == outputSettings.streams[0]) {
                continue;
            }
            if (SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
                outputSettings.streams[i] = handle;
                outputSettings.modes[i] = mode;
                outputSettings.changed[i] = true;
            }
        }
        std::atexit(RestoreOutput);
    }
};
OutputSetUp outputSetUp;

// Some consoles take the mode that asks for the sequences and then print them as text all the
// same (Wine's): whether one acts on them is seen from where an invisible one leaves the
// cursor, and what it printed is blanked.
struct SequenceProbe {
    HANDLE handle = nullptr;
    bool clears = false;
};
std::mutex probeLock;
SequenceProbe probes[2];

bool ConsoleTakesSequences(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO before{};
    CONSOLE_SCREEN_BUFFER_INFO after{};
    if (!GetConsoleScreenBufferInfo(console, &before)) {
        return false;
    }
    static const wchar_t reset[] = L"\033[0m";
    const DWORD length = sizeof reset / sizeof reset[0] - 1;
    DWORD written = 0;
    if (!WriteConsoleW(console, reset, length, &written, nullptr) ||
        !GetConsoleScreenBufferInfo(console, &after)) {
        return false;
    }
    if (after.dwCursorPosition.X == before.dwCursorPosition.X &&
        after.dwCursorPosition.Y == before.dwCursorPosition.Y) {
        return true;
    }
    FillConsoleOutputCharacterW(console, L' ', written, before.dwCursorPosition, &written);
    SetConsoleCursorPosition(console, before.dwCursorPosition);
    return false;
}

void MakeWakeEvent() {
    std::call_once(wakeEventMade, [] { wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr); });
}

void SetWakeEvent() {
    if (wakeEvent != nullptr) {
        SetEvent(wakeEvent);
    }
}

unsigned PendingWakes() {
    unsigned reasons = WakeTimeout;
    const int stops = stopsReceived.load(std::memory_order_relaxed);
    if (stopsSeen.exchange(stops, std::memory_order_relaxed) != stops) {
        reasons |= WakeStop;
    }
    if (wakeRequested.exchange(false, std::memory_order_relaxed)) {
        reasons |= WakeWorker;
    }
    return reasons;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    const int stops = stopsReceived.fetch_add(1, std::memory_order_relaxed) + 1;
    StopHandler handler = stopHandler.load(std::memory_order_relaxed);
    if (handler != nullptr) {
        handler(stops);
    }
    SetWakeEvent();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        return TRUE;
    }
    // The window closed or the session ends: the system ends the process once this returns,
    // or a few seconds on whatever it does. Until then the program has the time to stop its
    // job and take away what it left half made, as on a hang-up; its exit ends this thread.
    Sleep(INFINITE);
    return TRUE;
}

// The text a key brings, as the bytes a terminal would send for it: its character, or the
// escape sequence of an arrow or Home.
// A key's text that does not fit is dropped whole: a key lost to a flood of repeats is better
// than half of a letter.
void AppendUtf8(InputBytes& input, const std::string& text) {
    if (text.size() > sizeof input.bytes - static_cast<size_t>(input.end)) {
        return;
    }
    for (char c : text) {
        input.bytes[input.end++] = static_cast<uint8_t>(c);
    }
}

void AppendUnit(InputBytes& input, wchar_t unit) {
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (input.highSurrogate != 0) {
            AppendUtf8(input, Utf8FromWide(std::wstring_view(&input.highSurrogate, 1)));
        }
        input.highSurrogate = unit;
        return;
    }
    wchar_t units[2] = {input.highSurrogate, unit};
    const bool pair = input.highSurrogate != 0 && unit >= 0xDC00 && unit <= 0xDFFF;
    if (input.highSurrogate != 0 && !pair) {
        AppendUtf8(input, Utf8FromWide(std::wstring_view(units, 1)));
    }
    input.highSurrogate = 0;
    AppendUtf8(input,
               Utf8FromWide(pair ? std::wstring_view(units, 2) : std::wstring_view(units + 1, 1)));
}

const char* KeySequence(WORD key) {
    switch (key) {
        case VK_LEFT:
            return "\033[D";
        case VK_RIGHT:
            return "\033[C";
        case VK_UP:
            return "\033[A";
        case VK_DOWN:
            return "\033[B";
        case VK_HOME:
            return "\033[H";
        case VK_END:
            return "\033[F";
        default:
            return nullptr;
    }
}

// Whether the record brings bytes for a reader of keys one at a time.
bool BringsInput(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) {
        return false;
    }
    return record.Event.KeyEvent.uChar.UnicodeChar != 0 ||
           KeySequence(record.Event.KeyEvent.wVirtualKeyCode) != nullptr;
}

void AppendKey(InputBytes& input, const KEY_EVENT_RECORD& key) {
    const wchar_t unit = key.uChar.UnicodeChar;
    const int repeats = std::max<int>(key.wRepeatCount, 1);
    for (int i = 0; i < repeats; ++i) {
        if (unit != 0) {
            AppendUnit(input, unit);
        } else if (const char* sequence = KeySequence(key.wVirtualKeyCode)) {
            AppendUtf8(input, sequence);
        }
    }
}

// A key-at-a-time read: whatever keys are there, or one wait for the next event. Records that
// bring nothing (key releases, focus, the mouse) are taken and dropped.
bool ReadConsoleKeys(HANDLE console) {
    INPUT_RECORD records[16];
    DWORD waiting = 0;
    GetNumberOfConsoleInputEvents(console, &waiting);
    // No more than leaves room for each key's longest text in the buffer.
    const DWORD room = static_cast<DWORD>(sizeof inputBytes.bytes - inputBytes.end) / 12;
    const DWORD wanted = std::clamp<DWORD>(waiting, 1, std::min<DWORD>(16, room));
    DWORD count = 0;
    if (!ReadConsoleInputW(console, records, wanted, &count)) {
        return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        if (BringsInput(records[i])) {
            AppendKey(inputBytes, records[i].Event.KeyEvent);
        }
    }
    return true;
}

// A line from the console in its own line mode, with its echo and editing. -1 at the end of
// input (Ctrl-Z first on the line, as the C library takes it), 0 when a stop cut it short.
int ReadConsoleLine(HANDLE console) {
    wchar_t units[64];
    DWORD count = 0;
    if (!ReadConsoleW(console, units, 64, &count, nullptr)) {
        return GetLastError() == ERROR_OPERATION_ABORTED ? 0 : -1;
    }
    if (count == 0) {
        return 0;
    }
    if (units[0] == 0x1A) {
        return -1;
    }
    for (DWORD i = 0; i < count; ++i) {
        AppendUnit(inputBytes, units[i]);
    }
    return 1;
}

int TakeInputBytes(uint8_t* bytes, int capacity) {
    const int count = std::min(capacity, inputBytes.end - inputBytes.start);
    std::copy(inputBytes.bytes + inputBytes.start, inputBytes.bytes + inputBytes.start + count,
              bytes);
    inputBytes.start += count;
    if (inputBytes.start == inputBytes.end) {
        inputBytes.start = 0;
        inputBytes.end = 0;
    }
    return count;
}

enum class InputKind { Console, Pipe, Other };

InputKind KindOf(HANDLE input) {
    DWORD mode = 0;
    if (IsConsole(input, mode)) {
        return InputKind::Console;
    }
    if (input != nullptr && input != INVALID_HANDLE_VALUE && GetFileType(input) == FILE_TYPE_PIPE) {
        return InputKind::Pipe;
    }
    // A file, the NUL device, or no standard input at all: a read answers at once.
    return InputKind::Other;
}

// Whether the console's queue holds a key for the reader; when it holds nothing but other
// events, they are taken away so that the wait does not end for them again.
bool ConsoleHasKey(HANDLE console, bool lineMode) {
    INPUT_RECORD records[32];
    DWORD count = 0;
    if (!PeekConsoleInputW(console, records, 32, &count)) {
        return true;  // a read tells what is wrong
    }
    for (DWORD i = 0; i < count; ++i) {
        // In line mode any character starts the line that the console then edits and echoes.
        const bool key = lineMode ? records[i].EventType == KEY_EVENT &&
                                        records[i].Event.KeyEvent.bKeyDown &&
                                        records[i].Event.KeyEvent.uChar.UnicodeChar != 0
                                  : BringsInput(records[i]);
        if (key) {
            return true;
        }
    }
    DWORD dropped = 0;
    if (count > 0) {
        ReadConsoleInputW(console, records, count, &dropped);
    }
    return false;
}

// Whether a pipe has bytes or has been closed at its other end.
bool PipeReadable(HANDLE pipe) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
        return true;  // broken: the read gives the end
    }
    return available > 0;
}

}  // namespace

bool IsTerminal(StandardStream stream) {
    DWORD mode = 0;
    return IsConsole(StandardHandle(stream), mode);
}

int TerminalColumns(StandardStream stream) {
    HANDLE handle = StandardHandle(stream);
    DWORD mode = 0;
    if (!IsConsole(handle, mode)) {
        return 0;
    }
    bool opened = false;
    if (stream == StandardStream::Input) {
        // The input's width is that of the console's screen.
        handle =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return 0;
        }
        opened = true;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const bool known = GetConsoleScreenBufferInfo(handle, &info) != 0;
    if (opened) {
        CloseHandle(handle);
    }
    return known ? std::max(0, info.srWindow.Right - info.srWindow.Left + 1) : 0;
}

bool TerminalClearsLines(StandardStream stream) {
    HANDLE handle = StandardHandle(stream);
    DWORD mode = 0;
    if (!IsConsole(handle, mode) || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
        return false;
    }
    std::lock_guard<std::mutex> guard(probeLock);
    for (const SequenceProbe& probe : probes) {
        if (probe.handle == handle) {
            return probe.clears;
        }
    }
    const bool clears = ConsoleTakesSequences(handle);
    for (SequenceProbe& probe : probes) {
        if (probe.handle == nullptr) {
            probe = SequenceProbe{handle, clears};
            break;
        }
    }
    return clears;
}

bool EnterRawTerminal() {
    HANDLE input = StandardHandle(StandardStream::Input);
    DWORD mode = 0;
    if (!IsConsole(input, mode)) {
        return false;
    }
    // Without line mode and echo; without processed input Ctrl-C comes as a key. Mouse and
    // window events would only wake the wait for nothing.
    const DWORD raw =
        mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                                   ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT);
    savedInput = input;
    savedMode = mode;
    if (!SetConsoleMode(input, raw)) {
        return false;
    }
    // Keys typed while the sounds loaded would otherwise act at once, unheard.
    FlushConsoleInputBuffer(input);
    inputBytes = InputBytes{};
    terminalSaved.store(true, std::memory_order_relaxed);
    return true;
}

void RestoreTerminal() {
    if (terminalSaved.exchange(false, std::memory_order_relaxed)) {
        SetConsoleMode(savedInput, savedMode);
    }
}

int ReadStandardInput(uint8_t* bytes, int capacity) {
    if (capacity <= 0) {
        return 0;
    }
    if (inputBytes.end > inputBytes.start) {
        return TakeInputBytes(bytes, capacity);
    }
    HANDLE input = StandardHandle(StandardStream::Input);
    DWORD mode = 0;
    if (IsConsole(input, mode)) {
        const bool lineMode = (mode & ENABLE_LINE_INPUT) != 0;
        if (lineMode) {
            const int read = ReadConsoleLine(input);
            if (read <= 0) {
                return read;
            }
        } else if (!ReadConsoleKeys(input)) {
            return -1;
        }
        return TakeInputBytes(bytes, capacity);
    }
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return -1;
    }
    DWORD count = 0;
    if (ReadFile(input, bytes, static_cast<DWORD>(capacity), &count, nullptr)) {
        return count > 0 ? static_cast<int>(count) : -1;
    }
    return GetLastError() == ERROR_OPERATION_ABORTED ? 0 : -1;
}

void HandleStopSignals(StopHandler handler) {
    MakeWakeEvent();
    stopHandler.store(handler, std::memory_order_relaxed);
    // A parent that started the program in a process group of its own has Ctrl-C ignored.
    SetConsoleCtrlHandler(nullptr, FALSE);
    std::call_once(handlerAdded, [] { SetConsoleCtrlHandler(OnConsoleControl, TRUE); });
}

int StopsReceived() { return stopsReceived.load(std::memory_order_relaxed); }

void QuitAtOnce(int status) {
    RestoreTerminal();
    RestoreOutput();
    HANDLE error = StandardHandle(StandardStream::Error);
    DWORD written = 0;
    if (error != nullptr && error != INVALID_HANDLE_VALUE) {
        WriteFile(error, "\r\n", 2, &written, nullptr);
    }
    // Nothing more of the program's may run: no exit handlers, no other thread.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status);
}

void HoldStopSignals() {}

void ReleaseStopSignals() {}

unsigned WaitForTerminal(int timeoutMs, bool watchInput) {
    MakeWakeEvent();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    // A pipe cannot be waited on: it is looked at this often.
    constexpr DWORD pipeLookMs = 10;
    for (;;) {
        unsigned reasons = PendingWakes();
        if (reasons != WakeTimeout || wakeEvent == nullptr) {
            return reasons;
        }
        HANDLE input = StandardHandle(StandardStream::Input);
        const InputKind kind = watchInput ? KindOf(input) : InputKind::Console;
        if (watchInput) {
            DWORD mode = 0;
            const bool ready = inputBytes.end > inputBytes.start || kind == InputKind::Other ||
                               (kind == InputKind::Pipe && PipeReadable(input)) ||
                               (kind == InputKind::Console && IsConsole(input, mode) &&
                                ConsoleHasKey(input, (mode & ENABLE_LINE_INPUT) != 0));
            if (ready) {
                return PendingWakes() | WakeKey;
            }
        }
        DWORD left = INFINITE;
        if (timeoutMs >= 0) {
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            left = remaining.count() > 0 ? static_cast<DWORD>(remaining.count()) : 0;
        }
        DWORD result = WAIT_TIMEOUT;
        if (watchInput && kind == InputKind::Console) {
            const HANDLE handles[2] = {wakeEvent, input};
            result = WaitForMultipleObjects(2, handles, FALSE, left);
        } else if (watchInput && kind == InputKind::Pipe) {
            result = WaitForSingleObject(wakeEvent, std::min(left, pipeLookMs));
            if (result == WAIT_TIMEOUT && left > pipeLookMs) {
                continue;
            }
        } else {
            result = WaitForSingleObject(wakeEvent, left);
        }
        // An event whose reason an earlier wait took wakes for nothing: the wait goes on.
        if (result == WAIT_TIMEOUT || result == WAIT_FAILED) {
            reasons = PendingWakes();
            if (watchInput && kind == InputKind::Pipe && PipeReadable(input)) {
                reasons |= WakeKey;
            }
            return reasons;
        }
    }
}

void WakeTerminalWait() {
    MakeWakeEvent();
    wakeRequested.store(true, std::memory_order_relaxed);
    SetWakeEvent();
}
