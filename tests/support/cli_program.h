// Where the tests find the programs they run: the build's bin/, beside its tests/.
#pragma once

#include <string>
#include <vector>

namespace fixture {

// The bin/ folder of the build that holds the running test program.
std::string BuiltProgramFolder();

// The velmorandquist-cli in it.
std::string BuiltCliPath();

struct ProgramRun {
    int status = -1;  // the exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs the program at arguments[0] (a path, no shell) with standard input from /dev/null and
// the test's own environment with these "NAME=value" entries set on top; what it wrote to
// standard output and to standard error, each whole.
ProgramRun RunCapturing(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment = {});

}  // namespace fixture
