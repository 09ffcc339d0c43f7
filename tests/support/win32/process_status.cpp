// The Linux status lines as Windows counts them: the peak working set is the peak resident
// memory (VmHWM), the committed private bytes stand for the mapped address space and the data
// (VmSize, VmData). Windows keeps no count of the address space reserved but not committed.
#include "tests/support/process_status.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <psapi.h>

namespace fixture {

uint64_t OwnStatusBytes(const std::string& key) {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters)) {
        return 0;
    }
    if (key == "VmHWM:") {
        return counters.PeakWorkingSetSize;
    }
    if (key == "VmRSS:") {
        return counters.WorkingSetSize;
    }
    if (key == "VmSize:" || key == "VmData:") {
        // The same count under two names; Wine fills only the older one.
        return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
    }
    return 0;
}

}  // namespace fixture
