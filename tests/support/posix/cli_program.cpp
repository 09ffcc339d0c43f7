/*
 * Finds the built programs next to the running test and runs one with its output and error streams
 * captured. RunCapturing forks, wires the child's streams to two pipes, drains both until they end
 * and then reaps the child for its exit status.
 */
#include "tests/support/cli_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace fixture {

std::string BuiltProgramFolder() {
    std::error_code error;
    // The test programs live in BUILD/tests, the programs in BUILD/bin.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // Two steps up from the binary: /b/tests/suite gives /b/bin.
    return (self.parent_path().parent_path() / "bin").string();
}

std::string BuiltCliPath() { return BuiltProgramFolder() + "/velmorandquist-cli"; }

ProgramRun RunCapturing(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment) {
    ProgramRun run;
    int out[2];
    int err[2];
    if (arguments.empty() || pipe(out) != 0) {
        return run;
    }
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    // execv takes pointers to mutable characters, so they point into this copy, which has to
    // outlive argv.
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& entry : environment) {
            // An entry without '=' sets the whole entry as the name, with an empty value.
            const size_t equals = entry.find('=');
            setenv(entry.substr(0, equals).c_str(),
                   equals == std::string::npos ? "" : entry.c_str() + equals + 1, 1);
        }
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execv(argv[0], argv.data());
        // Reached when execv fails. _exit leaves the stdio buffers inherited from the parent
        // unflushed, so their text is not written twice.
        _exit(127);
    }
    // While the parent holds a write end open, the read end never reports end of file and the loop
    // below would not finish.
    close(out[1]);
    close(err[1]);
    // Both at once: a program that fills one pipe while the other is read would never end.
    pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    // Counts the pipes still open; after a failed fork it is 0 and the loop is skipped.
    int open = pid > 0 ? 2 : 0;
    while (open > 0) {
        const int ready = poll(ends, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (ends[i].fd < 0 || ends[i].revents == 0) {
                continue;
            }
            char block[4096];
            const ssize_t n = read(ends[i].fd, block, sizeof block);
            if (n > 0) {
                into[i]->append(block, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ends[i].fd = -1;  // poll passes over it from now on
                --open;
            }
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    // A child ended by a signal leaves run.status at its initial value.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    return run;
}

}  // namespace fixture
