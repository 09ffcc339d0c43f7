// Letter case as Unicode has it, whatever locale the process runs in: names compare so.
#pragma once

#include <cstdint>

// The upper case of a code point (U+0000 to U+10FFFF); the point itself where it has none.
// Where the system knows no Unicode case, ASCII letters alone are mapped. On Windows it is the
// system's own upper case, by the rules it compares file names with, so that a folder lists in
// the order its users know.
uint32_t UpperCaseCodePoint(uint32_t point);
