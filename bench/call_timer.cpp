// Times whole calls of two or more programs, alternating, to the microsecond: a call of a few
// milliseconds is below what the shell's timer and /usr/bin/time resolve.
//   call_timer CALLS -- PROGRAM ARGS... [-- PROGRAM ARGS...]...
// Runs each command CALLS times, round by round, each round in the order of the one before
// rotated by one, so that none always runs on the warmest machine. Standard input, output and
// error are /dev/null. Prints one line per call: the command's index (from 0), the wall time
// and the CPU time (user and system, the program's and its waited-for children's), both in
// microseconds. Exits 1, naming the command, when a call does not end with status 0.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

int64_t Microseconds(const timeval& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000 + time.tv_usec;
}

int64_t NowMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// One call: false when it could not start or did not end with status 0.
bool TimeCall(std::vector<char*>& argv, int64_t& wall, int64_t& cpu) {
    const int64_t start = NowMicroseconds();
    const pid_t pid = fork();
    if (pid == 0) {
        const int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, STDIN_FILENO);
        dup2(nothing, STDOUT_FILENO);
        dup2(nothing, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) {
        return false;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        return false;
    }
    wall = NowMicroseconds() - start;
    cpu = Microseconds(usage.ru_utime) + Microseconds(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 0;
    std::vector<std::vector<char*>> commands;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            commands.emplace_back();
        } else if (!commands.empty()) {
            commands.back().push_back(argv[i]);
        }
    }
    bool usable = calls > 0 && !commands.empty();
    for (std::vector<char*>& command : commands) {
        usable = usable && !command.empty();
        command.push_back(nullptr);
    }
    if (!usable) {
        std::fputs("usage: call_timer CALLS -- PROGRAM ARGS... [-- PROGRAM ARGS...]...\n", stderr);
        return 2;
    }
    const size_t count = commands.size();
    for (int round = 0; round < calls; ++round) {
        for (size_t turn = 0; turn < count; ++turn) {
            const size_t which = (turn + static_cast<size_t>(round)) % count;
            int64_t wall = 0;
            int64_t cpu = 0;
            if (!TimeCall(commands[which], wall, cpu)) {
                std::fprintf(stderr, "call_timer: %s failed\n", commands[which][0]);
                return 1;
            }
            std::printf("%zu %lld %lld\n", which, static_cast<long long>(wall),
                        static_cast<long long>(cpu));
        }
    }
    return 0;
}
