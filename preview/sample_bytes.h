// One 16-bit sample as it lies in a sound's bytes: little-endian, signed.
#pragma once

#include <cstdint>

inline int16_t LoadS16(const uint8_t* bytes) {
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

// Keeps the low 16 bits of value.
inline void StoreS16(uint8_t* bytes, int32_t value) {
    const uint16_t word = static_cast<uint16_t>(value);
    bytes[0] = static_cast<uint8_t>(word);
    bytes[1] = static_cast<uint8_t>(word >> 8);
}
