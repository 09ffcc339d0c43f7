// Writes the program's icon "0" as the icon file that a Windows executable carries:
//   write_icon_ico FILE
// First the 32 x 32 image in its own 16 colours, as it was drawn; then, for today's screens,
// true colour with alpha scaled from it: 16, 32 and 48 pixels as bitmaps, and 256 as PNG.

#include "resources/app_icon.h"
#include "resources/resource_ids.h"
#include "resources/tools/icon_images.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct IconEntry {
    int size;
    int bitCount;
    std::vector<uint8_t> image;
};

void AppendU16(std::vector<uint8_t>& bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendU32(std::vector<uint8_t>& bytes, uint32_t value) {
    AppendU16(bytes, value & 0xFFFF);
    AppendU16(bytes, value >> 16);
}

// Rows of a bitmap are whole 32-bit words.
uint32_t RowBytes(int size, int bitCount) {
    return (static_cast<uint32_t>(size) * static_cast<uint32_t>(bitCount) + 31) / 32 * 4;
}

// The bitmap's header: its height counts the colour rows and the mask's rows together.
void AppendBitmapHeader(std::vector<uint8_t>& bytes, int size, int bitCount, int colours) {
    const uint32_t imageBytes = (RowBytes(size, bitCount) + RowBytes(size, 1)) * size;
    AppendU32(bytes, 40);
    AppendU32(bytes, static_cast<uint32_t>(size));
    AppendU32(bytes, static_cast<uint32_t>(2 * size));
    AppendU16(bytes, 1);
    AppendU16(bytes, static_cast<uint32_t>(bitCount));
    AppendU32(bytes, 0);  // uncompressed
    AppendU32(bytes, imageBytes);
    AppendU32(bytes, 0);
    AppendU32(bytes, 0);
    AppendU32(bytes, static_cast<uint32_t>(colours));
    AppendU32(bytes, 0);
}

// The mask, bottom row first: a set bit is a transparent pixel.
template <typename IsTransparent>
void AppendMask(std::vector<uint8_t>& bytes, int size, IsTransparent transparent) {
    const uint32_t rowBytes = RowBytes(size, 1);
    for (int y = size - 1; y >= 0; --y) {
        std::vector<uint8_t> row(rowBytes, 0);
        for (int x = 0; x < size; ++x) {
            if (transparent(x, y)) {
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
}

// The drawn image itself: its palette, one nibble per pixel.
std::vector<uint8_t> PalettedImage(const IconImage& icon) {
    std::vector<uint8_t> bytes;
    AppendBitmapHeader(bytes, icon.width, 4, 16);
    for (int i = 0; i < 16; ++i) {
        const uint32_t argb = i < icon.paletteSize ? icon.palette[i] : 0;
        bytes.insert(bytes.end(), {static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 8),
                                   static_cast<uint8_t>(argb >> 16), 0});
    }
    const uint32_t rowBytes = RowBytes(icon.width, 4);
    for (int y = icon.height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(rowBytes, 0);
        for (int x = 0; x < icon.width; ++x) {
            const uint8_t index = icon.pixels[y * icon.width + x] & 0x0F;
            row[static_cast<size_t>(x / 2)] |= x % 2 == 0 ? index << 4 : index;
        }
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    AppendMask(bytes, icon.width, [&](int x, int y) { return IconPixel(icon, x, y).a == 0; });
    return bytes;
}

// Blue, green, red and alpha per pixel; the mask still marks what is wholly transparent, for
// whoever draws without alpha.
std::vector<uint8_t> TrueColourImage(const IconImage& icon, int size) {
    const std::vector<Rgba> pixels = ScaleIcon(icon, size);
    std::vector<uint8_t> bytes;
    AppendBitmapHeader(bytes, size, 32, 0);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const Rgba& p = pixels[static_cast<size_t>(y) * size + x];
            bytes.insert(bytes.end(), {p.b, p.g, p.r, p.a});
        }
    }
    AppendMask(bytes, size,
               [&](int x, int y) { return pixels[static_cast<size_t>(y) * size + x].a == 0; });
    return bytes;
}

std::vector<uint8_t> IconFile(const std::vector<IconEntry>& entries) {
    std::vector<uint8_t> file;
    AppendU16(file, 0);
    AppendU16(file, 1);  // an icon, not a cursor
    AppendU16(file, static_cast<uint32_t>(entries.size()));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
    for (const IconEntry& entry : entries) {
        // 256 is written as 0.
        file.push_back(static_cast<uint8_t>(entry.size));
        file.push_back(static_cast<uint8_t>(entry.size));
        file.push_back(entry.bitCount == 4 ? 16 : 0);
        file.push_back(0);
        AppendU16(file, 1);
        AppendU16(file, static_cast<uint32_t>(entry.bitCount));
        AppendU32(file, static_cast<uint32_t>(entry.image.size()));
        AppendU32(file, offset);
        offset += static_cast<uint32_t>(entry.image.size());
    }
    for (const IconEntry& entry : entries) {
        file.insert(file.end(), entry.image.begin(), entry.image.end());
    }
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const IconImage* icon = FindIconResource(AppIconName);
    if (icon == nullptr || icon->width != 32 || icon->height != 32) {
        std::fprintf(stderr, "%s: the program has no 32 x 32 icon \"%s\"\n", argv[0], AppIconName);
        return 1;
    }
    std::vector<IconEntry> entries;
    entries.push_back({32, 4, PalettedImage(*icon)});
    for (int size : {16, 32, 48}) {
        entries.push_back({size, 32, TrueColourImage(*icon, size)});
    }
    IconEntry large{256, 32, {}};
    if (!EncodePng(ScaleIcon(*icon, 256), 256, large.image)) {
        std::fprintf(stderr, "%s: the 256 pixel image could not be compressed\n", argv[0]);
        return 1;
    }
    entries.push_back(large);
    if (!WriteFile(argv[1], IconFile(entries))) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
