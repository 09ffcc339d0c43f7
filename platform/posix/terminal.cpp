#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>

namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<int> stopsReceived{0};  // lock-free, so a signal handler may touch it
std::atomic<int> stopsSeen{0};      // by the last WaitForTerminal
std::atomic<bool> wakeRequested{false};
std::atomic<StopHandler> stopHandler{nullptr};

// The self-pipe: a stop signal or a wake-up writes a byte, so that a poll that had not begun
// when it came still ends at once. Both ends non-blocking: a full pipe wakes the wait already.
int wakeRead = -1;
int wakeWrite = -1;
std::once_flag wakePipeMade;

std::atomic<bool> terminalSaved{false};
struct termios savedSettings {};

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void MakeWakePipe() {
    std::call_once(wakePipeMade, [] {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
            wakeRead = ends[0];
            wakeWrite = ends[1];
        }
    });
}

void WriteWakeByte() {
    if (wakeWrite >= 0) {
        const char byte = 1;
        ssize_t ignored = write(wakeWrite, &byte, 1);
        (void)ignored;
    }
}

void DrainWakePipe() {
    char bytes[64];
    while (read(wakeRead, bytes, sizeof bytes) > 0) {
    }
}

sigset_t StopSignalSet() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : stopSignals) {
        sigaddset(&stops, signal);
    }
    return stops;
}

void OnStopSignal(int) {
    const int savedErrno = errno;
    const int stops = stopsReceived.fetch_add(1, std::memory_order_relaxed) + 1;
    StopHandler handler = stopHandler.load(std::memory_order_relaxed);
    if (handler != nullptr) {
        handler(stops);
    }
    WriteWakeByte();
    errno = savedErrno;
}

int DescriptorOf(StandardStream stream) {
    return stream == StandardStream::Input    ? STDIN_FILENO
           : stream == StandardStream::Output ? STDOUT_FILENO
                                              : STDERR_FILENO;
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

}  // namespace

bool IsTerminal(StandardStream stream) { return isatty(DescriptorOf(stream)) == 1; }

int TerminalColumns(StandardStream stream) {
    struct winsize size {};
    if (ioctl(DescriptorOf(stream), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

bool TerminalClearsLines(StandardStream stream) { return IsTerminal(stream); }

bool EnterRawTerminal() {
    struct termios settings {};
    if (tcgetattr(STDIN_FILENO, &settings) != 0) {
        return false;
    }
    savedSettings = settings;
    settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON | BRKINT | INPCK | ISTRIP);
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    // Keys typed while the sounds loaded would otherwise act at once, unheard.
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &settings) != 0) {
        return false;
    }
    terminalSaved.store(true, std::memory_order_relaxed);
    return true;
}

void RestoreTerminal() {
    if (terminalSaved.exchange(false, std::memory_order_relaxed)) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    }
}

int ReadStandardInput(uint8_t* bytes, int capacity) {
    const ssize_t count = read(STDIN_FILENO, bytes, static_cast<size_t>(capacity));
    if (count > 0) {
        return static_cast<int>(count);
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return 0;
    }
    return -1;
}

void HandleStopSignals(StopHandler handler) {
    MakeWakePipe();
    stopHandler.store(handler, std::memory_order_relaxed);
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0;
    for (int signal : stopSignals) {
        sigaction(signal, &stop, nullptr);
    }
    sigset_t stops = StopSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

int StopsReceived() { return stopsReceived.load(std::memory_order_relaxed); }

void QuitAtOnce(int status) {
    RestoreTerminal();
    static const char newline[] = "\n";
    ssize_t ignored = write(STDERR_FILENO, newline, sizeof newline - 1);
    (void)ignored;
    _exit(status);
}

void HoldStopSignals() {
    sigset_t stops = StopSignalSet();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

void ReleaseStopSignals() {
    sigset_t stops = StopSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

unsigned WaitForTerminal(int timeoutMs, bool watchInput) {
    MakeWakePipe();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        // The bytes go first: a wake-up's flag is set before its byte is written, so none that
        // the flags miss now leaves the pipe empty.
        if (wakeRead >= 0) {
            DrainWakePipe();
        }
        unsigned reasons = PendingWakes();
        if (reasons != WakeTimeout || wakeRead < 0) {
            return reasons;
        }
        int left = -1;
        if (timeoutMs >= 0) {
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            left = remaining.count() > 0 ? static_cast<int>(remaining.count()) : 0;
        }
        pollfd ends[2] = {{wakeRead, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int ready = poll(ends, watchInput ? 2 : 1, left);
        if (ready > 0 && watchInput && ends[1].revents != 0) {
            return PendingWakes() | WakeKey;
        }
        // A stop cuts the poll short (EINTR), its byte unseen yet: the counts tell anyway. A
        // byte whose flag an earlier wait took wakes for nothing: the wait goes on.
        if (ready == 0 || (ready < 0 && errno != EINTR)) {
            return PendingWakes();
        }
    }
}

void WakeTerminalWait() {
    MakeWakePipe();
    wakeRequested.store(true, std::memory_order_relaxed);
    WriteWakeByte();
}
