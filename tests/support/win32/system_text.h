// UTF-8 test paths and arguments at the Windows calls, and a program started without a shell.
#pragma once

#include <string>
#include <vector>

namespace fixture {

std::wstring WideText(const std::string& text);
std::string Utf8Text(const std::wstring& wide);

// The path as the wide file calls take it: "\" for "/", and an absolute path prefixed with
// "\\?\" so that long names work.
std::wstring WidePath(const std::string& path);

// The command line that gives these arguments to a program built with the Microsoft C
// runtime's parsing (quotes and backslashes as it reads them).
std::wstring CommandLineOf(const std::vector<std::string>& arguments);

// An exit code that is an exception's status (an access violation, an abort) is no normal
// exit: -1, as a process killed by a signal is on Linux.
int ExitStatusOf(unsigned long code);

}  // namespace fixture
