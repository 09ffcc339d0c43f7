/*
 * Holds a forked child at the moment its writing crosses a file-size limit, using a pipe to tell
 * the parent that the signal handler was reached.
 */
#include "tests/support/posix/size_limit_child.h"

#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

namespace fixture {

namespace {

int killPipe = -1;  // in the child only

void ReportAndAwaitKill(int) {
    const char reached = 1;
    // write and pause may both be called in a signal handler. Never returning keeps the
    // interrupted write from going on.
    [[maybe_unused]] const ssize_t reported = write(killPipe, &reached, 1);
    for (;;) {
        pause();
    }
}

}  // namespace

pid_t StartChildHeldAtSizeLimit(rlim_t limit, const std::function<void()>& work) {
    int ends[2];
    if (pipe(ends) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        killPipe = ends[1];
        struct sigaction action = {};
        action.sa_handler = ReportAndAwaitKill;
        const rlimit fileSize = {limit, limit};
        if (sigaction(SIGXFSZ, &action, nullptr) != 0 || setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
            _exit(3);
        }
        work();
        _exit(0);
    }
    // With the parent's copy closed, a child that ends early makes the read return 0 instead of
    // blocking.
    close(ends[1]);
    char reached = 0;
    const bool held = child > 0 && read(ends[0], &reached, 1) == 1;
    close(ends[0]);
    if (child > 0 && !held) {
        waitpid(child, nullptr, 0);
    }
    return held ? child : -1;
}

}  // namespace fixture
