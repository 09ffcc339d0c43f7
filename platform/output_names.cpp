#include "platform/output_names.h"

#include <cstdint>

namespace {

// The code point of the UTF-8 sequence at text[at], and its length; length 0 for bytes that
// are no well-formed sequence (overlong, a surrogate, past U+10FFFF, cut short).
char32_t DecodeAt(std::string_view text, size_t at, size_t& length) {
    length = 0;
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
    const uint8_t lead = byte(0);
    size_t count = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        value = lead & 0x1Fu;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        value = lead & 0x0Fu;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        value = lead & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < count) {
        return 0;
    }
    for (size_t i = 1; i < count; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) {
            return 0;
        }
        value = (value << 6) | (byte(i) & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    length = count;
    return value;
}

void AppendUtf8(std::string& text, char32_t c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool Within(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// Where capitals and small letters alternate, the capital comes on the even code point of a
// pair (evenFirst) or on the odd one.
bool PairedCapital(char32_t c, char32_t first, char32_t last, bool evenFirst) {
    return Within(c, first, last) && ((c % 2 == 0) == evenFirst);
}

// The small letter of c, or c itself.
char32_t SmallLetterOf(char32_t c) {
    if (Within(c, U'A', U'Z') || (Within(c, 0xC0, 0xDE) && c != 0xD7)) {
        return c + 0x20;
    }
    if (c < 0x100) {
        return c == 0xB5 ? char32_t{0x3BC} : c;  // the micro sign is a mu
    }
    // İ and the dotless ı are each an i wherever case is ignored; ſ is the long s, ς the final
    // sigma.
    constexpr struct {
        char32_t capital;
        char32_t small;
    } singles[] = {{0x130, U'i'},  {0x131, U'i'},  {0x178, 0xFF},  {0x17F, U's'},
                   {0x386, 0x3AC}, {0x38C, 0x3CC}, {0x3C2, 0x3C3}, {0x4C0, 0x4CF}};
    for (const auto& single : singles) {
        if (c == single.capital) {
            return single.small;
        }
    }
    if (PairedCapital(c, 0x100, 0x12F, true) || PairedCapital(c, 0x132, 0x137, true) ||
        PairedCapital(c, 0x139, 0x148, false) || PairedCapital(c, 0x14A, 0x177, true) ||
        PairedCapital(c, 0x179, 0x17E, false) || PairedCapital(c, 0x1CD, 0x1DC, false) ||
        PairedCapital(c, 0x1DE, 0x1EF, true) || PairedCapital(c, 0x1F8, 0x21F, true) ||
        PairedCapital(c, 0x222, 0x233, true) || PairedCapital(c, 0x460, 0x481, true) ||
        PairedCapital(c, 0x48A, 0x4BF, true) || PairedCapital(c, 0x4C1, 0x4CE, false) ||
        PairedCapital(c, 0x4D0, 0x52F, true) || PairedCapital(c, 0x1E00, 0x1E95, true) ||
        PairedCapital(c, 0x1EA0, 0x1EFF, true)) {
        return c + 1;
    }
    if (Within(c, 0x388, 0x38A)) {
        return c + 0x25;
    }
    if (Within(c, 0x38E, 0x38F)) {
        return c + 0x3F;
    }
    if ((Within(c, 0x391, 0x3AB) && c != 0x3A2) || Within(c, 0x410, 0x42F) ||
        Within(c, 0xFF21, 0xFF3A)) {
        return c + 0x20;
    }
    if (Within(c, 0x400, 0x40F)) {
        return c + 0x50;
    }
    if (Within(c, 0x531, 0x556)) {
        return c + 0x30;
    }
    return c;
}

}  // namespace

std::string FoldNameCase(std::string_view name) {
    std::string folded;
    folded.reserve(name.size());
    size_t at = 0;
    while (at < name.size()) {
        size_t length = 0;
        const char32_t c = DecodeAt(name, at, length);
        if (length == 0) {
            folded += name[at];
            ++at;
            continue;
        }
        at += length;
        if (c == 0xDF || c == 0x1E9E) {
            folded += "ss";  // where a file system folds ß at all, it folds it so
        } else {
            AppendUtf8(folded, SmallLetterOf(c));
        }
    }
    return folded;
}
