// Tests that need a real X display: an Xvfb server of their own on a free display, programs
// run on it as child processes, and drops onto their windows from another client through the
// X server's drag and drop protocol (tests/tools/x_drop_source).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

// ---- Child processes

struct ChildProcess {
    pid_t pid = -1;
    int input = -1;      // our end of the child's stdin
    int output = -1;     // our end of the child's stdout
    std::string written;  // what it wrote to stdout so far
};

struct ChildResult {
    bool exited = false;  // false: it was still running at the time-out and was killed
    int exitCode = -1;    // the exit status, or -1 when a signal ended it
    std::string output;   // everything it wrote to stdout
};

// Starts argv[0] (searched on PATH) with the environment of this process, in which each
// NAME=VALUE of environment replaces the variable of that name. Stderr is shared with ours.
bool StartChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                ChildProcess& child);
// Reads the child's stdout until it writes a line equal to line (true), ends its output, or
// the time passes (false).
bool WaitForChildLine(ChildProcess& child, std::string_view line, int timeoutMs);
// Closes the child's stdin, reads its output to the end and waits for it to exit; one still
// running after timeoutMs is killed.
ChildResult FinishChild(ChildProcess& child, int timeoutMs);

// ---- The display

struct XvfbServer {
    pid_t pid = -1;
    std::string display;  // ":N"
    std::string logPath;  // the server's own output
};

// Starts Xvfb with one 1280 x 800 screen of 24 bits, no TCP, on a display number the server
// picks itself. On failure, error says why (with the server's log).
bool StartXvfb(XvfbServer& server, std::string& error);
void StopXvfb(XvfbServer& server);
// For a child that is to show its windows there: DISPLAY, Qt's xcb platform, and no session bus.
std::vector<std::string> XvfbEnvironment(const XvfbServer& server);

// ---- Drops

enum class DropVerdict { Accepted, Refused, Error };

struct DropOutcome {
    DropVerdict verdict = DropVerdict::Error;
    std::string report;  // the source's own line: "accepted", "refused: ...", "error: ..."
};

// Drags path (its exact bytes) from a client of its own onto the centre of the viewable window
// titled title, waiting for that window to appear, and drops it there if the window accepts
// the drag. Accepted means the window took the drop and said it finished with it.
DropOutcome DropPathOnTitledWindow(const XvfbServer& server, const std::string& title,
                                   const std::string& path, int timeoutMs = 10000);
