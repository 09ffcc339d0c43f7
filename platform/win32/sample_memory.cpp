#include "platform/sample_memory.h"

#include <cstddef>
#include <cstdlib>
#include <limits>

// Plain blocks of the C library's heap: large pages on Windows need the "lock pages in memory"
// privilege, which an ordinary user does not hold, and are never paged out, so they cannot be
// asked for as mere advice the way huge pages are on Linux. The heap gives a block this large
// its own VirtualAlloc region, returned to the system when freed. Blocks that other code made
// with malloc come here to be freed as well, so these must stay malloc's own.
uint8_t* AllocSampleBlock(uint64_t bytes) {
    if (bytes > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max())) {
        return nullptr;
    }
    // malloc(0) may give none, which would look like no memory.
    return static_cast<uint8_t*>(std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1));
}

void FreeSampleBlock(uint8_t*& block) {
    std::free(block);
    block = nullptr;
}
