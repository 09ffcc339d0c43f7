#include "platform/available_memory.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <limits>

// Nothing here takes from the heap: the question is asked when memory is short, and an answer
// lost to a failed allocation would read as plenty.

namespace {

constexpr uint64_t unknownBytes = std::numeric_limits<uint64_t>::max();

uint64_t Remaining(uint64_t limit, uint64_t used) { return limit > used ? limit - used : 0; }

// What this process has committed: what a job's per-process limit counts. The commit charge
// under its older name, which every version of the system fills.
uint64_t OwnCommittedBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return unknownBytes;
    }
    return counters.PagefileUsage;
}

// A job object is Windows' control group: the limits on the memory committed by each of its
// processes and by all of them together. The job asked about is the one the process is in
// directly; the limits of a job that holds it count in that one's already when they are lower.
uint64_t JobRemainingBytes() {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits, nullptr)) {
        return unknownBytes;  // in no job
    }
    const DWORD flags = limits.BasicLimitInformation.LimitFlags;
    uint64_t least = unknownBytes;
    if ((flags & (JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_JOB_MEMORY)) == 0) {
        return least;
    }
    const uint64_t own = OwnCommittedBytes();
    if (own == unknownBytes) {
        return 0;  // a limit whose use cannot be read is no sign of room
    }
    if ((flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0) {
        least = std::min(least, Remaining(limits.ProcessMemoryLimit, own));
    }
    if ((flags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0) {
        // The whole job's use, where the system tells it; else at least this process's.
        JOBOBJECT_LIMIT_VIOLATION_INFORMATION job{};
        const bool known = QueryInformationJobObject(nullptr, JobObjectLimitViolationInformation,
                                                     &job, sizeof job, nullptr) != 0;
        least = std::min(least, Remaining(limits.JobMemoryLimit, known ? job.JobMemory : own));
    }
    return least;
}

// The address space that nothing has reserved yet, to the allocation granularity, from a walk
// of the process's own map: the count the system keeps is not kept everywhere (Wine's stays
// at what the process started with). Only a 32-bit process can run short of it.
uint64_t FreeAddressSpaceBytes() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const uintptr_t granularity = info.dwAllocationGranularity;
    const uintptr_t end = reinterpret_cast<uintptr_t>(info.lpMaximumApplicationAddress) + 1;
    uintptr_t at = reinterpret_cast<uintptr_t>(info.lpMinimumApplicationAddress);
    uint64_t free = 0;
    MEMORY_BASIC_INFORMATION region{};
    while (at < end &&
           VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region) == sizeof region) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(region.BaseAddress);
        const uintptr_t next = base + region.RegionSize;
        if (next <= at) {
            break;
        }
        if (region.State == MEM_FREE) {
            const uintptr_t usable = (base + granularity - 1) / granularity * granularity;
            const uintptr_t stop = std::min(next, end);
            free += stop > usable ? stop - usable : 0;
        }
        at = next;
    }
    return free;
}

}  // namespace

// The least of: the physical memory available without paging; the commit the system can
// still grant (RAM and page file together: beyond it an allocation fails outright); the
// address space the process has left, which for a 32-bit process is about 2 GiB in all; and
// what its job object still allows.
uint64_t AvailableMemoryBytes() {
    uint64_t least = unknownBytes;
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) {
        least = std::min({least, uint64_t{status.ullAvailPhys}, uint64_t{status.ullAvailPageFile},
                          uint64_t{status.ullAvailVirtual}});
    }
    if (sizeof(void*) == 4) {
        least = std::min(least, FreeAddressSpaceBytes());
    }
    return std::min(least, JobRemainingBytes());
}
