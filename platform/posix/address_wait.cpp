#include "platform/address_wait.h"

// glibc's libstdc++ waits on a futex here.
void WaitWhileUnchanged(std::atomic<uint32_t>& value, uint32_t unchanged) {
    value.wait(unchanged, std::memory_order_acquire);
}

void WakeAddressWaiter(std::atomic<uint32_t>& value) { value.notify_one(); }
