#include "platform/available_memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr uint64_t unknownBytes = std::numeric_limits<uint64_t>::max();

// The number after "key" on the line of file that starts with it ("MemAvailable:   123 kB"
// gives 123); unknownBytes when the file or the line is missing.
uint64_t ReadKeyedNumber(const std::string& path, const char* key) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return unknownBytes;
    }
    const size_t keyLength = std::strlen(key);
    uint64_t value = unknownBytes;
    char* line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, file) >= 0) {
        if (std::strncmp(line, key, keyLength) == 0) {
            char* end = nullptr;
            const unsigned long long number = std::strtoull(line + keyLength, &end, 10);
            if (end != line + keyLength) {
                value = number;
            }
            break;
        }
    }
    std::free(line);
    std::fclose(file);
    return value;
}

// The one number a control group file holds; unknownBytes for "max" or an unreadable file.
uint64_t ReadGroupNumber(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return unknownBytes;
    }
    unsigned long long value = 0;
    const bool read = std::fscanf(file, "%llu", &value) == 1;
    std::fclose(file);
    return read ? uint64_t{value} : unknownBytes;
}

uint64_t KibToBytes(uint64_t kib) { return kib == unknownBytes ? kib : kib * 1024; }

// The names of one kind of control group's files: the second (cgroup v1) keeps its memory
// controller in a mount of its own.
struct GroupFiles {
    const char* mount;
    const char* limit;
    const char* usage;
    const char* cacheKey;  // the file cache in memory.stat that the kernel drops before failing
};

constexpr GroupFiles unifiedGroup{"/sys/fs/cgroup", "/memory.max", "/memory.current",
                                  "inactive_file "};
constexpr GroupFiles memoryGroup{"/sys/fs/cgroup/memory", "/memory.limit_in_bytes",
                                 "/memory.usage_in_bytes", "total_inactive_file "};

uint64_t GroupRemainingBytes(const std::string& folder, const GroupFiles& files) {
    const uint64_t limit = ReadGroupNumber(folder + files.limit);
    const uint64_t used = ReadGroupNumber(folder + files.usage);
    if (limit == unknownBytes || used == unknownBytes) {
        return unknownBytes;
    }
    uint64_t cache = ReadKeyedNumber(folder + "/memory.stat", files.cacheKey);
    cache = cache == unknownBytes ? 0 : std::min(cache, used);
    return limit > used - cache ? limit - (used - cache) : 0;
}

// A limit on any group above ours counts as much as our own; in a container the group is the
// mount's top, "/".
uint64_t GroupTreeRemainingBytes(std::string group, const GroupFiles& files) {
    uint64_t least = unknownBytes;
    for (;;) {
        while (group.size() > 1 && group.back() == '/') {
            group.pop_back();
        }
        const std::string folder = std::string(files.mount) + (group == "/" ? "" : group);
        least = std::min(least, GroupRemainingBytes(folder, files));
        const size_t slash = group.rfind('/');
        if (group == "/" || slash == std::string::npos) {
            return least;
        }
        group.erase(slash == 0 ? 1 : slash);
    }
}

// True when the comma-separated list of controllers names memory.
bool NamesMemory(const std::string& controllers) {
    return ("," + controllers + ",").find(",memory,") != std::string::npos;
}

// /proc/self/cgroup: "0::/path" for the unified hierarchy, "4:memory:/path" for the memory
// controller of the older one.
uint64_t ControlGroupRemainingBytes() {
    FILE* file = std::fopen("/proc/self/cgroup", "r");
    if (file == nullptr) {
        return GroupTreeRemainingBytes("/", unifiedGroup);
    }
    uint64_t least = unknownBytes;
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    while ((length = getline(&line, &capacity, file)) >= 0) {
        std::string entry(line, static_cast<size_t>(length));
        if (!entry.empty() && entry.back() == '\n') {
            entry.pop_back();
        }
        const size_t first = entry.find(':');
        const size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string controllers = entry.substr(first + 1, second - first - 1);
        const std::string group = entry.substr(second + 1);
        if (entry.compare(0, first, "0") == 0 && controllers.empty()) {
            least = std::min(least, GroupTreeRemainingBytes(group, unifiedGroup));
        } else if (NamesMemory(controllers)) {
            least = std::min(least, GroupTreeRemainingBytes(group, memoryGroup));
        }
    }
    std::free(line);
    std::fclose(file);
    return least;
}

// What the process may still map under one of its limits, given what it maps now.
uint64_t HeadroomUnder(int resource, uint64_t mapped) {
    struct rlimit limit {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return unknownBytes;
    }
    const auto ceiling = static_cast<uint64_t>(limit.rlim_cur);
    if (mapped == unknownBytes) {
        return ceiling;  // unknown use: the limit itself bounds what can be had
    }
    return ceiling > mapped ? ceiling - mapped : 0;
}

}  // namespace

uint64_t AvailableMemoryBytes() {
    uint64_t least = KibToBytes(ReadKeyedNumber("/proc/meminfo", "MemAvailable:"));
    least = std::min(least, ControlGroupRemainingBytes());
    // The address space counts every mapping, the data limit the private writable ones.
    least = std::min(least, HeadroomUnder(RLIMIT_AS, KibToBytes(ReadKeyedNumber(
                                                         "/proc/self/status", "VmSize:"))));
    least = std::min(least, HeadroomUnder(RLIMIT_DATA, KibToBytes(ReadKeyedNumber(
                                                           "/proc/self/status", "VmData:"))));
    return least;
}
