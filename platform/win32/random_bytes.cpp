#include "platform/random_bytes.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdint>

// The system's preferred generator, seeded by the kernel before any program runs: there is no
// wait for it after boot as there may be on Linux.
bool FillRandomBytes(void* buffer, size_t bytes) {
    uint8_t* into = static_cast<uint8_t*>(buffer);
    // Its count is a ULONG: a buffer beyond 4 GiB goes in pieces.
    constexpr size_t piece = size_t{1} << 30;
    for (size_t got = 0; got < bytes;) {
        const size_t count = std::min(piece, bytes - got);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, into + got, static_cast<ULONG>(count),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            return false;
        }
        got += count;
    }
    return true;
}
