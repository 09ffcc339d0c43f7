#include "platform/available_memory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr uint64_t unknownBytes = std::numeric_limits<uint64_t>::max();

// The number after key at the start of a line of the file ("MemAvailable:   123 kB" gives
// 123); unknownBytes when the file or the line is missing. No heap: the question is asked
// when memory is short, and an answer lost to a failed allocation would read as plenty.
// absent, when given, tells a file that is not there from one that could not be read.
uint64_t ReadKeyedNumber(const char* path, const char* key, bool* absent = nullptr) {
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (absent != nullptr) {
        *absent = descriptor < 0 && errno == ENOENT;
    }
    if (descriptor < 0) {
        return unknownBytes;
    }
    // These files are a few kilobytes; a line past the end of the block is not found.
    char text[16384];
    size_t length = 0;
    for (ssize_t n; length < sizeof text - 1 &&
                    (n = read(descriptor, text + length, sizeof text - 1 - length)) > 0;) {
        length += static_cast<size_t>(n);
    }
    close(descriptor);
    text[length] = '\0';
    const size_t keyLength = std::strlen(key);
    for (const char* line = text; *line != '\0';) {
        if (std::strncmp(line, key, keyLength) == 0) {
            char* end = nullptr;
            const unsigned long long number = std::strtoull(line + keyLength, &end, 10);
            return end != line + keyLength ? uint64_t{number} : unknownBytes;
        }
        const char* next = std::strchr(line, '\n');
        if (next == nullptr) {
            break;
        }
        line = next + 1;
    }
    return unknownBytes;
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
    // Each holds one number, or "max" for none.
    const uint64_t limit = ReadKeyedNumber((folder + files.limit).c_str(), "");
    const uint64_t used = ReadKeyedNumber((folder + files.usage).c_str(), "");
    if (limit == unknownBytes || used == unknownBytes) {
        return unknownBytes;
    }
    uint64_t cache = ReadKeyedNumber((folder + "/memory.stat").c_str(), files.cacheKey);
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

// What the process may still map under one of its limits, given what it maps now (the kB
// after key in /proc/self/status).
uint64_t HeadroomUnder(int resource, const char* key) {
    struct rlimit limit {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return unknownBytes;
    }
    const auto ceiling = static_cast<uint64_t>(limit.rlim_cur);
    bool absent = false;
    const uint64_t mapped = KibToBytes(ReadKeyedNumber("/proc/self/status", key, &absent));
    if (mapped == unknownBytes) {
        // Without /proc only the limit itself is known; a status that could not be read (no
        // descriptor left) is no sign of room.
        return absent ? ceiling : 0;
    }
    return ceiling > mapped ? ceiling - mapped : 0;
}

}  // namespace

uint64_t AvailableMemoryBytes() {
    uint64_t least = KibToBytes(ReadKeyedNumber("/proc/meminfo", "MemAvailable:"));
    least = std::min(least, ControlGroupRemainingBytes());
    // The address space counts every mapping, the data limit the private writable ones.
    least = std::min(least, HeadroomUnder(RLIMIT_AS, "VmSize:"));
    least = std::min(least, HeadroomUnder(RLIMIT_DATA, "VmData:"));
    return least;
}
