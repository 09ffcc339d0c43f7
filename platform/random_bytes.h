// Bytes from the system's source of randomness, the kind that no seed repeats.
#pragma once

#include <cstddef>

// Fills all of buffer; false when the source cannot be read (the buffer's bytes then mean
// nothing). Waits, the first time after boot, until the system has gathered enough (Windows'
// source is ready before any program runs).
bool FillRandomBytes(void* buffer, size_t bytes);
