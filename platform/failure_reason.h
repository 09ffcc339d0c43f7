// The words for why a call failed, from the code the system gave (an errno value). On Windows
// a failure the C library has an errno value for is given as that value, so that the program
// tells failures apart as on Linux; any other is carried as a code above every errno value that
// holds the system's own error, and its text is the system's own. A file held open by another
// program is one of those, with words of its own: "in use by another program".
#pragma once

#include <string>

// The system's own text for code ("No such file or directory"); never empty.
std::string FailureReasonText(int code);
