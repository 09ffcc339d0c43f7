// The window's command line: velmorandquist [--jobs N] [PATH...], --help, --version. Read before
// any window exists, so that --help and a bad option never open one.
#pragma once

#include <string>
#include <vector>

enum class WindowCommand { Run, Help, Version, Usage };

struct WindowCommandLine {
    WindowCommand command = WindowCommand::Run;
    int jobs = 0;          // 0 when not given
    std::vector<std::string> paths;  // as given, in their order
    std::string problem;   // for Usage: what was wrong, as one line
};

// The arguments after the program's name.
WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& arguments);

// A drop from a file manager names the whole path; a relative PATH given here is taken from
// where the program started, so that the rows and the Play buttons find it.
std::string AbsolutePath(const std::string& path);

extern const char* const WindowHelpText;

// "velmorandquist 0.8.2.0", then the window's version label on a line of its own.
std::string WindowVersionText();
