#include "app/cli/terminal_keys.h"

namespace {

// The end of the sequence that starts with ESC at bytes[0], its key in key: CSI ("ESC [")
// sequences end at a byte from 0x40 to 0x7E, SS3 ("ESC O") ones with the byte after.
int DecodeEscape(const uint8_t* bytes, int count, int32_t& key) {
    key = KeyNone;
    if (count < 2) {
        return 1;
    }
    if (bytes[1] == 'O') {
        if (count < 3) {
            return 2;
        }
        key = bytes[2] == 'D'   ? KeyLeft
              : bytes[2] == 'C' ? KeyRight
              : bytes[2] == 'H' ? KeyHome
                                : KeyNone;
        return 3;
    }
    if (bytes[1] != '[') {
        return 1;
    }
    int end = 2;
    while (end < count && (bytes[end] < 0x40 || bytes[end] > 0x7E)) {
        ++end;
    }
    if (end == count) {
        return count;
    }
    const uint8_t last = bytes[end];
    const bool plain = end == 2;
    if (last == 'D' && plain) {
        key = KeyLeft;
    } else if (last == 'C' && plain) {
        key = KeyRight;
    } else if ((last == 'H' && plain) ||
               (last == '~' && end == 3 && (bytes[2] == '1' || bytes[2] == '7'))) {
        key = KeyHome;
    }
    return end + 1;
}

}  // namespace

int DecodeTerminalKeys(const uint8_t* bytes, int count, int32_t* keys, int capacity) {
    int found = 0;
    int at = 0;
    while (at < count && found < capacity) {
        if (bytes[at] != 0x1B) {
            keys[found++] = bytes[at++];
            continue;
        }
        int32_t key = KeyNone;
        at += DecodeEscape(bytes + at, count - at, key);
        if (key != KeyNone) {
            keys[found++] = key;
        }
    }
    return found;
}
