#include "platform/letter_case.h"

#include "platform/win32/system_error.h"

#include <memory>
#include <new>

namespace {

// The system's upper case of UTF-16 units, by the rules it compares file names with (no
// locale's own, no letter that becomes two); false when it gives anything but as many units.
bool SystemUpperCase(const wchar_t* units, int count, wchar_t* upper) {
    return LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, units, count, upper, count,
                         nullptr, nullptr, 0) == count;
}

// The upper case of every unit of the Basic Multilingual Plane, asked once in one call: a
// folder's listing asks for each character of each name many times over while it sorts.
struct PlaneUpperCase {
    std::unique_ptr<wchar_t[]> upper;
};

PlaneUpperCase MakePlaneUpperCase() {
    PlaneUpperCase plane;
    std::unique_ptr<wchar_t[]> units(new (std::nothrow) wchar_t[0x10000]);
    plane.upper.reset(new (std::nothrow) wchar_t[0x10000]);
    if (units == nullptr || plane.upper == nullptr) {
        plane.upper.reset();
        return plane;
    }
    for (uint32_t unit = 0; unit < 0x10000; ++unit) {
        // A surrogate alone is no character; it stays itself. The NUL is counted, not an end.
        units[unit] = static_cast<wchar_t>(unit >= 0xD800 && unit < 0xE000 ? L'?' : unit);
    }
    if (!SystemUpperCase(units.get(), 0x10000, plane.upper.get())) {
        plane.upper.reset();
        return plane;
    }
    for (uint32_t unit = 0xD800; unit < 0xE000; ++unit) {
        plane.upper[unit] = static_cast<wchar_t>(unit);
    }
    return plane;
}

}  // namespace

uint32_t UpperCaseCodePoint(uint32_t point) {
    if (point < 0x80) {
        return point >= 'a' && point <= 'z' ? point - 'a' + 'A' : point;
    }
    if (point >= 0xD800 && point < 0xE000) {
        return point;  // a surrogate alone is no character
    }
    if (point < 0x10000) {
        static const PlaneUpperCase plane = MakePlaneUpperCase();
        if (plane.upper != nullptr) {
            return static_cast<uint16_t>(plane.upper[point]);
        }
        const wchar_t unit = static_cast<wchar_t>(point);
        wchar_t upper = 0;
        return SystemUpperCase(&unit, 1, &upper) ? static_cast<uint16_t>(upper) : point;
    }
    if (point > 0x10FFFF) {
        return point;
    }
    const uint32_t offset = point - 0x10000;
    const wchar_t pair[2] = {static_cast<wchar_t>(0xD800 + (offset >> 10)),
                             static_cast<wchar_t>(0xDC00 + (offset & 0x3FF))};
    wchar_t upper[2] = {0, 0};
    if (!SystemUpperCase(pair, 2, upper)) {
        return point;
    }
    const uint32_t high = static_cast<uint16_t>(upper[0]);
    const uint32_t low = static_cast<uint16_t>(upper[1]);
    if (high < 0xD800 || high >= 0xDC00 || low < 0xDC00 || low >= 0xE000) {
        return point;
    }
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
