// The keys of the interactive modes, as the bytes of a raw terminal (EnterRawTerminal) bring
// them.
#pragma once

#include <cstdint>

enum TerminalKey : int32_t {
    KeyNone = 0,
    // Printable keys and control characters are their own byte; the others from 256 on.
    KeyInterrupt = 3,  // Ctrl-C, which arrives as a byte while signals are off
    KeyLeft = 256,
    KeyRight,
    KeyHome,
};

// The keys in bytes, in order, at most capacity of them: escape sequences of the arrows and
// Home as one key each; an unknown sequence is dropped whole. Returns the number of keys.
int DecodeTerminalKeys(const uint8_t* bytes, int count, int32_t* keys, int capacity);
