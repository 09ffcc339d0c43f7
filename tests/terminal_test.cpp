// The terminal and the stop signals behind the layer: the wait that a key, a stop or another
// thread ends, the stops that a parent left blocked, and the raw mode given back.
#include "platform/terminal.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> lastStopSeen{0};

void NoteStop(int stops) { lastStopSeen.store(stops, std::memory_order_relaxed); }

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

#if !defined(_WIN32)
// Standard input replaced by fd for the test's length.
struct StandardInputSwap {
    int saved = dup(STDIN_FILENO);
    explicit StandardInputSwap(int fd) { dup2(fd, STDIN_FILENO); }
    ~StandardInputSwap() {
        dup2(saved, STDIN_FILENO);
        close(saved);
    }
};

#endif

TEST(TerminalTest, AWakeFromAnotherThreadEndsTheWaitAndOneMadeBeforeItEndsItAtOnce) {
    WaitForTerminal(0, false);  // whatever an earlier test left
    const Clock::time_point start = Clock::now();
    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        WakeTerminalWait();
    });
    EXPECT_EQ(WaitForTerminal(10000, false), unsigned{WakeWorker});
    waker.join();
    EXPECT_LT(MillisecondsSince(start), 5000);

    WakeTerminalWait();
    EXPECT_EQ(WaitForTerminal(10000, false), unsigned{WakeWorker});
    // Seen once: the next wait runs to its end.
    const Clock::time_point quiet = Clock::now();
    EXPECT_EQ(WaitForTerminal(60, false), unsigned{WakeTimeout});
    EXPECT_GE(MillisecondsSince(quiet), 50);
}

#if !defined(_WIN32)
TEST(TerminalTest, StopsAreCountedWakeTheWaitAndThoseHeldBackArriveOnceHandled) {
    // As a parent may start the program: the stop signal blocked, and one pending already.
    HoldStopSignals();
    ASSERT_EQ(raise(SIGTERM), 0);
    const int before = StopsReceived();
    HandleStopSignals(NoteStop);
    EXPECT_EQ(StopsReceived(), before + 1);
    EXPECT_EQ(lastStopSeen.load(), before + 1);
    EXPECT_EQ(WaitForTerminal(10000, false) & WakeStop, unsigned{WakeStop});

    // From a thread that holds them back, a stop reaches the waiting thread and ends its wait.
    const Clock::time_point start = Clock::now();
    std::thread stopper([] {
        HoldStopSignals();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(getpid(), SIGINT);
    });
    EXPECT_EQ(WaitForTerminal(10000, false) & WakeStop, unsigned{WakeStop});
    stopper.join();
    EXPECT_LT(MillisecondsSince(start), 5000);
    EXPECT_EQ(StopsReceived(), before + 2);
    EXPECT_EQ(lastStopSeen.load(), before + 2);
}

TEST(TerminalTest, InputWakesTheWaitWhenWatchedAndItsEndReadsAsMinusOne) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    {
        StandardInputSwap swap(ends[0]);
        EXPECT_FALSE(IsTerminal(StandardStream::Input));
        EXPECT_EQ(TerminalColumns(StandardStream::Input), 0);
        EXPECT_EQ(WaitForTerminal(30, true), unsigned{WakeTimeout});
        ASSERT_EQ(write(ends[1], "ab", 2), 2);
        // Not watched, input does not end the wait.
        EXPECT_EQ(WaitForTerminal(30, false), unsigned{WakeTimeout});
        EXPECT_EQ(WaitForTerminal(10000, true), unsigned{WakeKey});
        uint8_t bytes[8] = {};
        ASSERT_EQ(ReadStandardInput(bytes, 8), 2);
        EXPECT_EQ(bytes[0], 'a');
        EXPECT_EQ(bytes[1], 'b');
        close(ends[1]);
        EXPECT_EQ(WaitForTerminal(10000, true), unsigned{WakeKey});
        EXPECT_EQ(ReadStandardInput(bytes, 8), -1);
    }
    close(ends[0]);
}

TEST(TerminalTest, RawModeDropsWhatWasTypedAndIsGivenBackWhole) {
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 93;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    {
        StandardInputSwap swap(slave);
        EXPECT_TRUE(IsTerminal(StandardStream::Input));
        EXPECT_EQ(TerminalColumns(StandardStream::Input), 93);
        // Typed before the raw mode: a whole line, which the raw mode discards.
        ASSERT_EQ(write(master, "q\n", 2), 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(EnterRawTerminal());
        termios raw{};
        ASSERT_EQ(tcgetattr(slave, &raw), 0);
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(WaitForTerminal(30, true), unsigned{WakeTimeout}) << "the old keys were kept";
        // One key, no Enter: it comes at once.
        ASSERT_EQ(write(master, "\x03", 1), 1);
        EXPECT_EQ(WaitForTerminal(10000, true), unsigned{WakeKey});
        uint8_t key = 0;
        EXPECT_EQ(ReadStandardInput(&key, 1), 1);
        EXPECT_EQ(key, 3);  // Ctrl-C as a byte, no signal
        RestoreTerminal();
        RestoreTerminal();  // a second time does nothing
    }
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    close(slave);
    close(master);
}

#else
// Standard input replaced by handle for the test's length.
struct StandardInputSwap {
    HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
    explicit StandardInputSwap(HANDLE handle) { SetStdHandle(STD_INPUT_HANDLE, handle); }
    ~StandardInputSwap() { SetStdHandle(STD_INPUT_HANDLE, saved); }
};

// The input of the console this process is attached to; INVALID_HANDLE_VALUE when it has none
// (Wine without a terminal gives none).
HANDLE OpenConsoleInput() {
    return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

INPUT_RECORD KeyRecord(wchar_t character, WORD virtualKey, bool down = true) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    return record;
}

// Keys as the console takes them from the keyboard.
void Type(HANDLE console, const std::vector<INPUT_RECORD>& records) {
    DWORD written = 0;
    ASSERT_TRUE(
        WriteConsoleInputW(console, records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
}

std::string ReadAll() {
    uint8_t bytes[64];
    const int count = ReadStandardInput(bytes, sizeof bytes);
    return count > 0 ? std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(count))
                     : std::string();
}

TEST(TerminalTest, InputWakesTheWaitWhenWatchedAndItsEndReadsAsMinusOne) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    {
        StandardInputSwap swap(readEnd);
        EXPECT_FALSE(IsTerminal(StandardStream::Input));
        EXPECT_EQ(TerminalColumns(StandardStream::Input), 0);
        EXPECT_EQ(WaitForTerminal(30, true), unsigned{WakeTimeout});
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(writeEnd, "ab", 2, &written, nullptr));
        EXPECT_EQ(WaitForTerminal(30, false), unsigned{WakeTimeout});
        EXPECT_EQ(WaitForTerminal(10000, true), unsigned{WakeKey});
        uint8_t bytes[8] = {};
        ASSERT_EQ(ReadStandardInput(bytes, 8), 2);
        EXPECT_EQ(bytes[0], 'a');
        EXPECT_EQ(bytes[1], 'b');
        // Closed while the wait is on: the end of input ends it.
        std::thread closer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            CloseHandle(writeEnd);
        });
        EXPECT_EQ(WaitForTerminal(10000, true), unsigned{WakeKey});
        closer.join();
        EXPECT_EQ(ReadStandardInput(bytes, 8), -1);
    }
    CloseHandle(readEnd);
}

// A parent that starts the program in a process group of its own leaves Ctrl-C ignored; once
// handled, it counts, and it ends the wait of a thread that never held it.
TEST(TerminalTest, CtrlCIsCountedAndWakesTheWaitEvenWhereTheParentIgnoredIt) {
    HANDLE console = OpenConsoleInput();
    if (console == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "no console to send Ctrl-C on";
    }
    CloseHandle(console);
    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, TRUE));
    const int before = StopsReceived();
    HandleStopSignals(NoteStop);
    WaitForTerminal(0, false);
    HoldStopSignals();
    std::thread sender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(WaitForTerminal(10000, false) & WakeStop, unsigned{WakeStop});
    sender.join();
    ReleaseStopSignals();
    EXPECT_LT(MillisecondsSince(start), 5000);
    EXPECT_EQ(StopsReceived(), before + 1);
    EXPECT_EQ(lastStopSeen.load(), before + 1);
}

TEST(TerminalTest, RawModeDropsWhatWasTypedTakesKeysAsATerminalSendsThemAndIsGivenBack) {
    HANDLE console = OpenConsoleInput();
    if (console == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "no console to type on";
    }
    DWORD before = 0;
    ASSERT_TRUE(GetConsoleMode(console, &before));
    {
        StandardInputSwap swap(console);
        EXPECT_TRUE(IsTerminal(StandardStream::Input));
        EXPECT_GT(TerminalColumns(StandardStream::Input), 0);
        // Typed before the raw mode, which discards it.
        Type(console, {KeyRecord(L'q', 'Q'), KeyRecord(L'\r', VK_RETURN)});
        ASSERT_TRUE(EnterRawTerminal());
        DWORD raw = 0;
        ASSERT_TRUE(GetConsoleMode(console, &raw));
        EXPECT_EQ(raw & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT), 0u);
        EXPECT_EQ(WaitForTerminal(30, true), unsigned{WakeTimeout}) << "the old keys were kept";
        // A modifier pressed and a key let go bring nothing and do not end the wait.
        Type(console, {KeyRecord(0, VK_SHIFT), KeyRecord(L'x', 'X', false)});
        EXPECT_EQ(WaitForTerminal(30, true), unsigned{WakeTimeout});
        struct Case {
            const char* what;
            std::vector<INPUT_RECORD> keys;
            std::string bytes;
        } cases[] = {
            {"Ctrl-C as a byte, no stop", {KeyRecord(3, 'C')}, "\x03"},
            {"an arrow as its escape sequence", {KeyRecord(0, VK_LEFT)}, "\033[D"},
            {"Home", {KeyRecord(0, VK_HOME)}, "\033[H"},
            {"a letter beyond ASCII as UTF-8", {KeyRecord(0x00E9, 0)}, "\xC3\xA9"},
            {"a surrogate pair as one character",
             {KeyRecord(0xD83D, 0), KeyRecord(0xDE00, 0)},
             "\xF0\x9F\x98\x80"},
        };
        const int stops = StopsReceived();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Type(console, c.keys);
            ASSERT_EQ(WaitForTerminal(10000, true), unsigned{WakeKey});
            EXPECT_EQ(ReadAll(), c.bytes);
        }
        EXPECT_EQ(StopsReceived(), stops);
        // Taken a byte at a time, a character's bytes come whole and in order.
        Type(console, {KeyRecord(0x4E00, 0)});
        std::string taken;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(WaitForTerminal(10000, true), unsigned{WakeKey});
            uint8_t byte = 0;
            ASSERT_EQ(ReadStandardInput(&byte, 1), 1);
            taken += static_cast<char>(byte);
        }
        EXPECT_EQ(taken, "\xE4\xB8\x80");
        RestoreTerminal();
        RestoreTerminal();  // a second time does nothing
        DWORD after = 0;
        ASSERT_TRUE(GetConsoleMode(console, &after));
        EXPECT_EQ(after, before);

        // Back in line mode, a line comes whole with its line end, however it is taken.
        Type(console, {KeyRecord(L'y', 'Y'), KeyRecord(L'e', 'E'), KeyRecord(L'\r', VK_RETURN)});
        std::string line;
        while (line.empty() || line.back() != '\n') {
            ASSERT_EQ(WaitForTerminal(10000, true) & WakeKey, unsigned{WakeKey});
            uint8_t byte = 0;
            ASSERT_EQ(ReadStandardInput(&byte, 1), 1);
            line += static_cast<char>(byte);
        }
        EXPECT_EQ(line, "ye\r\n");
    }
    CloseHandle(console);
}
#endif

}  // namespace
