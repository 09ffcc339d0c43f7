#include "app/cli/cli_signals.h"

#include "app/cli/cli_options.h"
#include "batch/batch_job.h"
#include "batch/job_runner.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<int> stopsReceived{0};  // lock-free, so a signal handler may touch it

void QuitAtOnce() {
    static const char newline[] = "\n";
    ssize_t ignored = write(STDERR_FILENO, newline, sizeof newline - 1);
    (void)ignored;
    _exit(ExitStopped);
}

void StopConversion(int) {
    if (stopsReceived.fetch_add(1, std::memory_order_relaxed) == 0) {
        batchJob.cancelRequested.store(true, std::memory_order_relaxed);
        StopEncodings();
        return;
    }
    QuitAtOnce();
}

void Quit(int) { QuitAtOnce(); }

}  // namespace

sigset_t StopSignalSet() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : stopSignals) {
        sigaddset(&stops, signal);
    }
    return stops;
}

void HandleStopSignals(void (*handler)(int)) {
    struct sigaction stop {};
    stop.sa_handler = handler;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0;
    for (int signal : stopSignals) {
        sigaction(signal, &stop, nullptr);
    }
}

void StopConversionOnSignals() {
    HandleStopSignals(StopConversion);
    // A parent may have started us with these signals blocked, which would hold every stop
    // back until the end; one already pending arrives now, and counts.
    sigset_t stops = StopSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

void QuitOnStopSignals() { HandleStopSignals(Quit); }
