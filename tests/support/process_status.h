// What the kernel says of this process's memory in /proc/self/status.
#pragma once

#include <cstdint>
#include <string>

namespace fixture {

// The kB after key ("VmSize:", "VmData:", "VmHWM:") in bytes; 0 when the line is missing.
uint64_t OwnStatusBytes(const std::string& key);

}  // namespace fixture
