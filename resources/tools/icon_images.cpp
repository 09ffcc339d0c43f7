#include "resources/tools/icon_images.h"

#include <zlib.h>

#include <cstdio>

namespace {

// The length that the spans [a0, a1) and [b0, b1) share.
int64_t Overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
    const int64_t from = a0 > b0 ? a0 : b0;
    const int64_t to = a1 < b1 ? a1 : b1;
    return to > from ? to - from : 0;
}

void AppendU32(std::vector<uint8_t>& bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value >> 24));
    bytes.push_back(static_cast<uint8_t>(value >> 16));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}

void AppendChunk(std::vector<uint8_t>& png, const char type[4], const std::vector<uint8_t>& data) {
    AppendU32(png, static_cast<uint32_t>(data.size()));
    const size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    // The checksum covers the type and the data, not the length.
    const uLong crc = crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt));
    AppendU32(png, static_cast<uint32_t>(crc));
}

}  // namespace

Rgba IconPixel(const IconImage& icon, int x, int y) {
    const uint8_t index = icon.pixels[y * icon.width + x];
    const uint32_t argb = index < icon.paletteSize ? icon.palette[index] : 0;
    return {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
            static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 24)};
}

// Each output pixel averages the part of the image it covers, weighting colour by alpha so
// that the transparent background does not darken the outline. Coordinates are scaled by
// both sizes, which keeps the sums exact: a whole multiple of the size repeats pixels as they
// are, and the size itself reproduces the image.
std::vector<Rgba> ScaleIcon(const IconImage& icon, int size) {
    std::vector<Rgba> scaled(static_cast<size_t>(size) * size);
    const int64_t outputArea = int64_t{icon.width} * icon.height;
    for (int oy = 0; oy < size; ++oy) {
        for (int ox = 0; ox < size; ++ox) {
            uint64_t alpha = 0, red = 0, green = 0, blue = 0;
            for (int sy = 0; sy < icon.height; ++sy) {
                const int64_t wy = Overlap(int64_t{oy} * icon.height, int64_t{oy + 1} * icon.height,
                                           int64_t{sy} * size, int64_t{sy + 1} * size);
                for (int sx = 0; wy != 0 && sx < icon.width; ++sx) {
                    const int64_t wx =
                        Overlap(int64_t{ox} * icon.width, int64_t{ox + 1} * icon.width,
                                int64_t{sx} * size, int64_t{sx + 1} * size);
                    const Rgba p = IconPixel(icon, sx, sy);
                    const uint64_t weight = static_cast<uint64_t>(wx * wy) * p.a;
                    alpha += weight;
                    red += weight * p.r;
                    green += weight * p.g;
                    blue += weight * p.b;
                }
            }
            Rgba& out = scaled[static_cast<size_t>(oy) * size + ox];
            out.a = static_cast<uint8_t>((alpha + outputArea / 2) / outputArea);
            if (alpha != 0) {
                out.r = static_cast<uint8_t>((red + alpha / 2) / alpha);
                out.g = static_cast<uint8_t>((green + alpha / 2) / alpha);
                out.b = static_cast<uint8_t>((blue + alpha / 2) / alpha);
            } else {
                out.r = out.g = out.b = 0;
            }
        }
    }
    return scaled;
}

// An 8-bit RGBA PNG, every row unfiltered.
bool EncodePng(const std::vector<Rgba>& pixels, int size, std::vector<uint8_t>& png) {
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(size) * (size * 4 + 1));
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);
        for (int x = 0; x < size; ++x) {
            const Rgba& p = pixels[static_cast<size_t>(y) * size + x];
            raw.insert(raw.end(), {p.r, p.g, p.b, p.a});
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return false;
    }
    packed.resize(packedSize);

    std::vector<uint8_t> header;
    AppendU32(header, static_cast<uint32_t>(size));
    AppendU32(header, static_cast<uint32_t>(size));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // depth, RGBA, deflate, filter 0, no interlace

    png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", packed);
    AppendChunk(png, "IEND", {});
    return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}
