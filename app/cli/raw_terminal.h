// The terminal of the interactive modes: keys read one at a time, without echo, and the
// terminal's own settings given back on every way out.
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

// Saves the settings of the terminal on fd and turns off line editing, echo and the signal
// keys; whatever was typed before and not read yet is discarded. False when fd is no terminal
// or its settings cannot be changed.
bool EnterRawTerminal(int fd);
// Gives back what EnterRawTerminal saved; does nothing when nothing is saved. Safe to call
// more than once.
void RestoreTerminal();

// The width of the terminal on fd in columns; 0 when it is no terminal or does not say.
int TerminalColumns(int fd);

// The keys in bytes, in order, at most capacity of them: escape sequences of the arrows and
// Home as one key each; an unknown sequence is dropped whole. Returns the number of keys.
int DecodeTerminalKeys(const uint8_t* bytes, int count, int32_t* keys, int capacity);
