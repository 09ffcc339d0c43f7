// The number of workers a command line asks for with --jobs N.
#pragma once

#include "platform/cpu_count.h"

#include <string>

// Far more sources at once than any machine has cores gains nothing and costs a thread each;
// the default, a worker per CPU, stays within it.
inline constexpr int MaxWorkers = MaxCpuCount;

// A number of workers as the command lines take it: 1 to MaxWorkers, in decimal digits.
bool ParseJobCount(const std::string& text, int& workers);
