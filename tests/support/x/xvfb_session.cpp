/*
 * Starts child processes with piped input and output, and uses them to run a private Xvfb display
 * and to drop a path on a window there. StartXvfb waits until the server reports its display
 * number; XvfbEnvironment then turns that into variables for StartChild. A child goes from
 * StartChild through any number of WaitForChildLine calls to FinishChild, its output gathering in
 * one string on the way. Waits run against a fixed deadline, and a child that outlives it is
 * killed. StopXvfb ends the server and removes its log.
 */
#include "tests/support/x/xvfb_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int XvfbStartMs = 15000;
constexpr int XvfbStopMs = 5000;

// Never negative, because poll takes a negative timeout as no limit at all. A deadline already
// past gives 0, which still lets poll report what is ready.
int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string NameOf(const std::string& assignment) {
    return assignment.substr(0, assignment.find('='));
}

// Ours, less the names that environment gives again, then those.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& environment) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string name = NameOf(*entry);
        bool replaced = false;
        for (const std::string& assignment : environment) {
            replaced = replaced || NameOf(assignment) == name;
        }
        if (!replaced) {
            merged.push_back(*entry);
        }
    }
    merged.insert(merged.end(), environment.begin(), environment.end());
    return merged;
}

// The pointers lead into the strings' own buffers, so texts must stay alive and unchanged until
// the spawn is done. The null at the end is how posix_spawnp finds the end of argv and envp.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Setting fd to -1 makes a second call harmless; the number may by then belong to another open
// file.
void CloseIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// One read of what is there; false at the end of the output.
bool ReadSome(int fd, std::string& into) {
    char chunk[4096];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
        into.append(chunk, static_cast<size_t>(got));
        return true;
    }
    // An interrupted read added nothing but is not the end, so it returns true and the caller
    // tries again. The end of the output and other errors return false.
    return got < 0 && errno == EINTR;
}

// Waits until fd has something to read (or its end); false when the time is up.
bool WaitReadable(int fd, Clock::time_point deadline) {
    pollfd readable{fd, POLLIN, 0};
    for (;;) {
        // A closed write end also makes poll return, and the read that follows finds the end.
        // After a signal the wait resumes with the time that is left, not the full timeout.
        const int ready = poll(&readable, 1, RemainingMs(deadline));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

bool HasLine(const std::string& output, std::string_view line) {
    // The newline put in front lets the first line match too, and the one behind keeps out a line
    // still arriving: in "ready\nre" the line "ready" is found, "re" is not.
    const std::string wanted = "\n" + std::string(line) + "\n";
    return ("\n" + output).find(wanted) != std::string::npos;
}

// The exit status once the child has ended, killing it at the deadline.
ChildResult Reap(pid_t pid, Clock::time_point deadline) {
    ChildResult result;
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = waitpid(pid, &status, WNOHANG)) == 0 && RemainingMs(deadline) > 0) {
        // With no descriptors poll is just a 10 ms sleep between two looks at the child.
        poll(nullptr, 0, 10);
    }
    if (reaped == 0) {
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so this wait ends soon, and it keeps the dead child from
        // staying behind as a zombie. The result goes back without exited being set.
        waitpid(pid, &status, 0);
        return result;
    }
    if (reaped != pid) {
        return result;  // not our child, or reaped already: no status to give
    }
    result.exited = true;
    // A child ended by a signal still counts as exited, with the code -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ReadLog(const std::string& path) {
    std::ifstream log(path);
    return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
}

// Spawns Xvfb with its output going to the log and the display number to numberFd.
bool SpawnXvfb(XvfbServer& server, int numberFd) {
    std::vector<std::string> arguments = {"Xvfb",    "-displayfd", std::to_string(numberFd),
                                          "-screen", "0",          "1280x800x24",
                                          "-nolisten", "tcp"};
    std::vector<std::string> environment = MergedEnvironment({});
    std::vector<char*> argv = PointersTo(arguments);
    std::vector<char*> envp = PointersTo(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The file is opened without O_CREAT, so it must exist already; StartXvfb makes it. Standard
    // error is then copied from standard output, so both write through one file offset and do not
    // overwrite each other.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, server.logPath.c_str(),
                                     O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const bool spawned =
        posix_spawnp(&server.pid, "Xvfb", &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) {
        // After a failed spawn the pid has no defined value, and StopXvfb must not signal it.
        server.pid = -1;
    }
    return spawned;
}

// The number the server writes once it takes connections.
bool ReadDisplayNumber(int fd, std::string& number) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(XvfbStartMs);
    std::string text;
    while (text.find('\n') == std::string::npos) {
        // If the server dies early, its end of the pipe closes and this fails at once instead of
        // after the full 15 seconds.
        if (!WaitReadable(fd, deadline) || !ReadSome(fd, text)) {
            return false;
        }
    }
    number = text.substr(0, text.find('\n'));
    // "99\n" gives "99"; an empty line or one with anything but digits is refused.
    return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

bool StartChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                ChildProcess& child) {
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if (argv.empty() || pipe2(input, O_CLOEXEC) != 0) {
        return false;
    }
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return false;
    }
    std::vector<std::string> arguments = argv;
    std::vector<std::string> merged = MergedEnvironment(environment);
    std::vector<char*> argvPointers = PointersTo(arguments);
    std::vector<char*> envp = PointersTo(merged);

    // dup2 clears close-on-exec on the copies, so only these two ends reach the child.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    pid_t pid = -1;
    const bool spawned = posix_spawnp(&pid, arguments[0].c_str(), &actions, nullptr,
                                      argvPointers.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies now. While this process held output[1], reading the child's
    // output would never come to an end.
    close(input[0]);
    close(output[1]);
    if (!spawned) {
        close(input[1]);
        close(output[0]);
        return false;
    }
    child.pid = pid;
    child.input = input[1];
    child.output = output[0];
    child.written.clear();
    return true;
}

bool WaitForChildLine(ChildProcess& child, std::string_view line, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The text already gathered is searched first, so a line that came during an earlier wait is
    // found without reading. Nothing is taken out, and FinishChild returns it all.
    while (!HasLine(child.written, line)) {
        if (child.output < 0 || !WaitReadable(child.output, deadline) ||
            !ReadSome(child.output, child.written)) {
            return false;
        }
    }
    return true;
}

ChildResult FinishChild(ChildProcess& child, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Closing the input first lets a child that reads until the end of its input finish by itself.
    // Its output is then drained before the wait, since a full pipe would block it. Both steps
    // share one deadline.
    CloseIfOpen(child.input);
    while (child.output >= 0 && WaitReadable(child.output, deadline) &&
           ReadSome(child.output, child.written)) {
    }
    CloseIfOpen(child.output);
    ChildResult result;
    if (child.pid > 0) {
        result = Reap(child.pid, deadline);
        child.pid = -1;
    }
    result.output = child.written;
    return result;
}

bool StartXvfb(XvfbServer& server, std::string& error) {
    char logPattern[] = "/tmp/vq_xvfb_log_XXXXXX";
    const int logFd = mkstemp(logPattern);
    if (logFd < 0) {
        error = "cannot make a log file";
        return false;
    }
    close(logFd);
    server.logPath = logPattern;

    // The write end stays open across exec: the server writes the number into it.
    int number[2] = {-1, -1};
    if (pipe(number) != 0) {
        error = "cannot make a pipe";
        return false;
    }
    // The read end is kept from the server, which needs only the other one.
    fcntl(number[0], F_SETFD, FD_CLOEXEC);
    const bool spawned = SpawnXvfb(server, number[1]);
    // This must come before the read: with a write end still open here, a server that died would
    // go unnoticed until the timeout.
    close(number[1]);
    std::string displayNumber;
    const bool ready = spawned && ReadDisplayNumber(number[0], displayNumber);
    close(number[0]);
    if (!ready) {
        // The log is read before StopXvfb deletes it.
        error = spawned ? "Xvfb gave no display number: " + ReadLog(server.logPath)
                        : "cannot start Xvfb";
        StopXvfb(server);
        return false;
    }
    server.display = ":" + displayNumber;
    return true;
}

void StopXvfb(XvfbServer& server) {
    // The test matters: kill with -1 would signal every process the user may signal. It also lets
    // StopXvfb run after a failed start, or twice.
    if (server.pid > 0) {
        kill(server.pid, SIGTERM);
        Reap(server.pid, Clock::now() + std::chrono::milliseconds(XvfbStopMs));
        server.pid = -1;
    }
    if (!server.logPath.empty()) {
        unlink(server.logPath.c_str());
        server.logPath.clear();
    }
    server.display.clear();
}

std::vector<std::string> XvfbEnvironment(const XvfbServer& server) {
    // No session bus either: a window on a test display has no business with the services of
    // whatever desktop the tests were started from.
    return {"DISPLAY=" + server.display, "QT_QPA_PLATFORM=xcb",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
}

DropOutcome DropPathOnTitledWindow(const XvfbServer& server, const std::string& title,
                                   const std::string& path, int timeoutMs) {
    DropOutcome outcome;
    ChildProcess source;
    if (!StartChild({VQ_X_DROP_SOURCE, "--title", title, "--timeout-ms",
                     std::to_string(timeoutMs), path},
                    XvfbEnvironment(server), source)) {
        outcome.report = "error: cannot start the drop source";
        return outcome;
    }
    // The source keeps its own time; this one only guards against a source that hangs.
    const ChildResult result = FinishChild(source, timeoutMs + 5000);
    outcome.report = result.output.substr(0, result.output.find('\n'));
    // Exit code 0 means accepted and 1 refused. Another code, or a signal, leaves the verdict as
    // constructed, with the first line the source printed as the report.
    if (result.exited && result.exitCode == 0) {
        outcome.verdict = DropVerdict::Accepted;
    } else if (result.exited && result.exitCode == 1) {
        outcome.verdict = DropVerdict::Refused;
    } else if (!result.exited) {
        outcome.report = "error: the drop source hung";
    }
    return outcome;
}
