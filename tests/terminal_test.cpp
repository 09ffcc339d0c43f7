// The terminal and the stop signals behind the layer: the wait that a key, a stop or another
// thread ends, the stops that a parent left blocked, and the raw mode given back.
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> lastStopSeen{0};

void NoteStop(int stops) { lastStopSeen.store(stops, std::memory_order_relaxed); }

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Standard input replaced by fd for the test's length.
struct StandardInputSwap {
    int saved = dup(STDIN_FILENO);
    explicit StandardInputSwap(int fd) { dup2(fd, STDIN_FILENO); }
    ~StandardInputSwap() {
        dup2(saved, STDIN_FILENO);
        close(saved);
    }
};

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

}  // namespace
