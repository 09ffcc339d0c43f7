/*
 * Turns a picture drawn as text into palette indices at compile time and hands it out by name.
 * DecodeIconRows fills iconPixels from iconRows, RowsAreWhole stops the build on a row of the
 * wrong length, and appIcon ties pixels and palette together for FindIconResource. All of it is
 * constant data, so the pointers stay valid for the whole run.
 */
#include "resources/app_icon.h"

#include "resources/resource_ids.h"

#include <array>
#include <cstddef>
#include <iterator>

namespace {

constexpr int IconSize = 32;

// 0xAARRGGBB; entry 0 is the transparent background.
constexpr uint32_t iconPalette[16] = {
    0x00000000,  // transparent
    0xFF14213D,  // droplet outline
    0xFF1B4F9C,  // droplet, shadow side
    0xFF2F7FD8,  // droplet
    0xFF7DBDF2,  // droplet, lit side
    0xFFF4FAFF,  // glint
    0xFF21B3A4,  // waveform
    0xFF0E7C72,  // waveform, shadow
    // The rest of the 16 standard entries; the picture does not use them.
    0xFF000000, 0xFF404040, 0xFF808080, 0xFFC0C0C0,
    0xFFFFFFFF, 0xFF800000, 0xFF008000, 0xFF000080,
};

// One character per pixel: '.' is entry 0, a hex digit the palette entry.
constexpr const char* iconRows[IconSize] = {
    "................................",
    "................................",
    "................................",
    "................................",
    ".....................11.........",
    ".....................11.........",
    "....................1441........",
    "....................1441........",
    "...................144441.......",
    "..................14444441......",
    ".................1444444441.....",
    ".................1444444431.....",
    "................144444443331....",
    "................144444433331....",
    "...............14444443333331...",
    "...............14444433333331...",
    ".666......666.1445553333333331..",
    ".6666....666661455433333333331..",
    "66766....667661454333333333331..",
    "66.766...66.761453333333333331..",
    "67..66..667..71433333333333321..",
    "7...66..66....1333333333333221..",
    "....766.66....1333333333332221..",
    ".....66667....1333333333322221..",
    ".....7666......13333333322221...",
    "......777.......133333322221....",
    ".................1333322221.....",
    "..................11111111......",
    "................................",
    "................................",
    "................................",
    "................................",
};

// Pixels are stored row by row from the top: row 4, column 21 is a '1' and lands at 4 * 32 + 21 =
// 149.
constexpr std::array<uint8_t, IconSize * IconSize> DecodeIconRows() {
    std::array<uint8_t, IconSize * IconSize> pixels{};
    for (int y = 0; y < IconSize; ++y) {
        for (int x = 0; x < IconSize; ++x) {
            char c = iconRows[y][x];
            // Stays 0 for any character outside 0-9 and A-F, so a lower-case hex digit would come
            // out transparent.
            uint8_t index = 0;
            if (c >= '0' && c <= '9') {
                index = static_cast<uint8_t>(c - '0');
            } else if (c >= 'A' && c <= 'F') {
                // 'A' gives 10 and 'F' gives 15, the last entry of the palette, so no index can
                // run past it.
                index = static_cast<uint8_t>(c - 'A' + 10);
            }
            pixels[static_cast<size_t>(y * IconSize + x)] = index;
        }
    }
    return pixels;
}

// A row of the wrong length is a compile error rather than a skewed picture.
constexpr bool RowsAreWhole() {
    for (const char* row : iconRows) {
        int length = 0;
        // A missing row would be a null pointer, and reading through it is not allowed in a
        // constant expression, so that stops the build too.
        while (row[length] != '\0') {
            ++length;
        }
        if (length != IconSize) {
            return false;
        }
    }
    return true;
}
static_assert(RowsAreWhole());

// A named object with static storage, because appIcon keeps a pointer to its data.
constexpr std::array<uint8_t, IconSize * IconSize> iconPixels = DecodeIconRows();

constexpr IconImage appIcon = {
    IconSize, IconSize, iconPalette, static_cast<int>(std::size(iconPalette)), iconPixels.data(),
};

}  // namespace

// Compares the whole text, case included. The caller gets a pointer to static data and has nothing
// to free.
const IconImage* FindIconResource(std::string_view name) {
    return name == AppIconName ? &appIcon : nullptr;
}
