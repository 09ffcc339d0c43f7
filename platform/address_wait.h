// Waiting on a 32-bit atomic until it changes, and waking its waiter, without a lock: for the
// sound ring, whose device side must never block. The system's own call where it has one
// (a futex on Linux, WaitOnAddress on Windows): the C++ library's atomic wait falls back on a
// lock and a condition of its own where the system has none, and that fallback can miss a wake.
#pragma once

#include <atomic>
#include <cstdint>

// Returns once value no longer holds unchanged, or spuriously; the caller looks again.
void WaitWhileUnchanged(std::atomic<uint32_t>& value, uint32_t unchanged);

// Wakes a thread waiting on value; never blocks.
void WakeAddressWaiter(std::atomic<uint32_t>& value);
