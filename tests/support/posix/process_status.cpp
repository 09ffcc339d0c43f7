/*
 * Looks up one memory figure of the running process by its line prefix.
 */
#include "tests/support/process_status.h"

#include <fstream>

namespace fixture {

uint64_t OwnStatusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) {
            // stoull skips the padding and stops at the unit: "12 kB" gives 12288.
            return std::stoull(line.substr(key.size())) * 1024;
        }
    }
    return 0;
}

}  // namespace fixture
