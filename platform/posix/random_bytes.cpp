/*
 * Fills the buffer from getrandom, call after call, until full or failed.
 */
#include "platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

bool FillRandomBytes(void* buffer, size_t bytes) {
    uint8_t* into = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    while (got < bytes) {
        const ssize_t n = getrandom(into + got, bytes - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        // A call may give fewer: after 256 of 300, 44 remain.
        got += static_cast<size_t>(n);
    }
    return true;
}
