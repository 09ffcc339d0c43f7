// How much memory this process may still take, for the steps that hold whole sounds: the
// preview's conversions and the sources a job holds at once.
#pragma once

#include <cstdint>

// The least of: the memory the system has available without swapping (MemAvailable); what
// the control group this process runs in, and every group above it, still allow (the limit
// less the usage, file cache that can be dropped not counted as used); and the headroom under
// the process's own limits (RLIMIT_AS less the address space mapped, RLIMIT_DATA less the data
// mapped). On Windows: the physical memory available, the commit the system can still grant,
// the address space left (about 2 GiB in all for a 32-bit process), and what the job object
// the process runs in still allows it and the whole job. The largest value when none of them
// can be read.
uint64_t AvailableMemoryBytes();
