#include "platform/sample_memory.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>

namespace {

constexpr uint64_t hugePageBytes = uint64_t{2} << 20;
constexpr uint64_t unknownBytes = std::numeric_limits<uint64_t>::max();

// "MemAvailable:   123456 kB" from /proc/meminfo: what can be had without swapping.
uint64_t SystemAvailableBytes() {
    FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr) {
        return unknownBytes;
    }
    uint64_t bytes = unknownBytes;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            bytes = uint64_t{kib} * 1024;
            break;
        }
    }
    std::fclose(file);
    return bytes;
}

// One number from a control group file; unknownBytes for "max" or an unreadable file.
uint64_t ReadGroupNumber(const char* path) {
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return unknownBytes;
    }
    unsigned long long value = 0;
    const bool read = std::fscanf(file, "%llu", &value) == 1;
    std::fclose(file);
    return read ? uint64_t{value} : unknownBytes;
}

// A container's limit counts even where the machine has memory to spare.
uint64_t GroupRemainingBytes() {
    const uint64_t limit = ReadGroupNumber("/sys/fs/cgroup/memory.max");
    const uint64_t used = ReadGroupNumber("/sys/fs/cgroup/memory.current");
    if (limit == unknownBytes || used == unknownBytes) {
        return unknownBytes;
    }
    return limit > used ? limit - used : 0;
}

uint64_t ProcessLimitBytes(int resource) {
    struct rlimit limit {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return unknownBytes;
    }
    return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace

uint8_t* AllocSampleBlock(uint64_t bytes) {
    if (bytes > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()) - hugePageBytes) {
        return nullptr;
    }
    if (bytes < hugePageBytes) {
        // malloc(0) may give none, which would look like no memory.
        return static_cast<uint8_t*>(std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1));
    }
    const size_t rounded =
        static_cast<size_t>((bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes);
    void* block = nullptr;
    if (posix_memalign(&block, hugePageBytes, rounded) != 0) {
        return nullptr;
    }
    // Only advice: where huge pages are off, the block is as good as any other.
    madvise(block, rounded, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(block);
}

uint64_t AvailableMemoryBytes() {
    uint64_t least = SystemAvailableBytes();
    for (uint64_t bytes : {GroupRemainingBytes(), ProcessLimitBytes(RLIMIT_AS),
                           ProcessLimitBytes(RLIMIT_DATA)}) {
        least = bytes < least ? bytes : least;
    }
    return least;
}
