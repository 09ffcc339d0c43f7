/*
 * Counts the CPUs the calling thread may run on, which can be fewer than are online.
 */
#include "platform/cpu_count.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

int AvailableCpuCount() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int count = 0;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        count = CPU_COUNT(&allowed);
    } else {
        count = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    }
    // A failed sysconf gives -1, which becomes 1.
    return std::clamp(count, 1, MaxCpuCount);
}
