#include "platform/cpu_count.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1
#include <windows.h>

#include <algorithm>

namespace {

int BitsSet(DWORD_PTR mask) {
    int count = 0;
    for (; mask != 0; mask &= mask - 1) {
        ++count;
    }
    return count;
}

}  // namespace

int AvailableCpuCount() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        return std::clamp(static_cast<int>(info.dwNumberOfProcessors), 1, MaxCpuCount);
    }
    int count = BitsSet(process);
#ifdef ALL_PROCESSOR_GROUPS
    // A machine of more than 64 CPUs has several processor groups, and a process's mask names
    // only the group it started in. A process that nobody restricted (its mask the whole of its
    // group) may run threads on every group: since Windows 11 it does so by itself. A 32-bit
    // process keeps to the one group whose mask it sees.
    if (sizeof(DWORD_PTR) == 8 && process == system) {
        const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
        if (all > static_cast<DWORD>(count)) {
            count = static_cast<int>(std::min<DWORD>(all, MaxCpuCount));
        }
    }
#endif
    return std::clamp(count, 1, MaxCpuCount);
}
