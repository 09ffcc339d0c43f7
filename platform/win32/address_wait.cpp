/*
 * Lets a thread sleep on a 32-bit atomic until another thread changes it and wakes one sleeper.
 */
#include "platform/address_wait.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the system waits on the value's own bytes");

// Can return with the value still unchanged, so the caller must check it again.
void WaitWhileUnchanged(std::atomic<uint32_t>& value, uint32_t unchanged) {
    WaitOnAddress(&value, &unchanged, sizeof unchanged, INFINITE);
}

// Store the new value before this call, or the waiter may sleep on.
void WakeAddressWaiter(std::atomic<uint32_t>& value) { WakeByAddressSingle(&value); }
