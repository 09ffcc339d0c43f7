#include "platform/file_system.h"

#include "platform/letter_case.h"

namespace {

// Bytes that are not UTF-8 come after every character, each by its own value.
constexpr uint32_t NotUtf8 = 0x110000;

// The code point that starts at text[at], and how many bytes it takes; a byte that starts no
// well-formed sequence (an overlong one, a surrogate, beyond U+10FFFF) stands for itself.
uint32_t NextNameUnit(std::string_view text, size_t at, size_t& length) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    length = 1;
    if (lead < 0x80) {
        return lead;
    }
    size_t count = 0;
    uint32_t point = 0;
    uint32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        count = 2, point = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3, point = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4, point = lead & 0x07, least = 0x10000;
    } else {
        return NotUtf8 + lead;
    }
    if (at + count > text.size()) {
        return NotUtf8 + lead;
    }
    for (size_t i = 1; i < count; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return NotUtf8 + lead;
        }
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return NotUtf8 + lead;
    }
    length = count;
    return point;
}

// Bytes that are not UTF-8 keep their own place after every character.
uint32_t UpperCase(uint32_t point) { return point >= NotUtf8 ? point : UpperCaseCodePoint(point); }

}  // namespace

bool FolderNameBefore(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        size_t lengthA = 0;
        size_t lengthB = 0;
        const uint32_t x = UpperCase(NextNameUnit(a, i, lengthA));
        const uint32_t y = UpperCase(NextNameUnit(b, j, lengthB));
        if (x != y) {
            return x < y;
        }
        i += lengthA;
        j += lengthB;
    }
    if (i < a.size() || j < b.size()) {
        return j < b.size();  // the shorter one, the other's start, comes first
    }
    return a < b;  // char_traits<char> compares as unsigned char
}
