/*
 * Reads the window's arguments into a WindowCommandLine and prints nothing itself; the command and
 * problem in it tell the caller what to do. Arguments are taken from left to right, and --help,
 * --version or the first bad option ends the reading, so whatever follows goes unchecked.
 */
#include "app/command_line.h"

#include "app/version_label.h"
#include "app/job_count.h"
#include "batch/job_runner.h"
#include "platform/path_rules.h"

// The range 1 to 1024 also stands in two messages of ParseWindowCommandLine, while ParseJobCount
// does the checking: a new range has to reach them all.
const char* const WindowHelpText =
    "Usage: velmorandquist [--jobs N] [PATH...]\n"
    "Opens the window that turns WAV files into Ogg Vorbis files, each written beside its\n"
    "source. A PATH, a WAV file or a folder, is converted once the window is up, as if it had\n"
    "been dropped onto it. Several PATHs make one job, each row naming its PATH, as\n"
    "velmorandquist-cli does with several inputs.\n"
    "\n"
    "  --jobs N   converts up to N sources at once (1 to 1024), each on a worker of its own\n"
    "             at the lowest priority; by default N is the number of CPUs the process may\n"
    "             run on. Whatever N, the files, rows and counters are the same; --jobs 1\n"
    "             takes one source after another.\n"
    "  --help     prints this text and exits\n"
    "  --version  prints the version and exits\n"
    "  --         ends the options: what follows are PATHs, even one that starts with -\n"
    "\n"
    "The window ends with exit status 1; --help and --version with 0, bad usage with 2.\n";

namespace {

WindowCommandLine Refused(std::string problem) {
    // Starts from a fresh record, so paths and jobs read before the mistake are dropped.
    WindowCommandLine line;
    line.command = WindowCommand::Usage;
    line.problem = std::move(problem);
    return line;
}

}  // namespace

WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& arguments) {
    WindowCommandLine line;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument and a lone - count as PATHs, as does everything after --.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            line.paths.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            line.command = WindowCommand::Help;
            return line;
        } else if (argument == "--version") {
            line.command = WindowCommand::Version;
            return line;
        } else if (argument == "--jobs" || argument.rfind("--jobs=", 0) == 0) {
            std::string value;
            if (argument == "--jobs") {
                if (i + 1 == arguments.size()) {
                    return Refused("--jobs needs a number from 1 to 1024");
                }
                // The next argument is the value whatever it looks like: --jobs --help tries
                // --help as the number and does not show the help.
                value = arguments[++i];
            } else {
                // 7 is the length of "--jobs=", so --jobs=4 gives "4" and a bare --jobs= gives an
                // empty value.
                value = argument.substr(7);
            }
            if (!ParseJobCount(value, line.jobs)) {
                return Refused("--jobs takes a number from 1 to 1024, not " + value);
            }
        } else {
            return Refused("unknown option " + argument);
        }
    }
    return line;
}

std::string WindowVersionText() { return VersionLines("velmorandquist"); }

std::string AbsolutePath(const std::string& path) { return MakeAbsolutePath(path); }
