#include "platform/sample_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace {

constexpr uint64_t hugePageBytes = uint64_t{2} << 20;

// glibc raises its threshold for mapping a block of its own each time such a block is freed,
// up to 32 MiB, after which a sound of a few megabytes comes from a thread's arena and stays
// resident there once freed: every worker then keeps the largest sound it ever held. A fixed
// threshold keeps every block this large a mapping of its own, given back when it is freed.
void KeepLargeBlocksMapped() {
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, static_cast<int>(hugePageBytes)); });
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
    KeepLargeBlocksMapped();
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

void FreeSampleBlock(uint8_t*& block) {
    std::free(block);
    block = nullptr;
}
