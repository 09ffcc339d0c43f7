// How many CPUs the process may keep busy at once.
#pragma once

// More CPUs than any machine has: a count beyond it would only cost a thread per CPU that
// gains nothing.
inline constexpr int MaxCpuCount = 1024;

// The CPUs this process may run on (its affinity mask, which a container or taskset may keep
// below the machine's; on Windows, a process that nothing restricted may use the CPUs of every
// processor group, beyond the 64 of its mask), 1 to MaxCpuCount.
int AvailableCpuCount();
