// The words for why a call failed, from the code the system gave (an errno value).
#pragma once

#include <string>

// The system's own text for code ("No such file or directory"); never empty.
std::string FailureReasonText(int code);
