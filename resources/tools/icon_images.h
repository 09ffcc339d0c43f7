// The program's icon as the build tools write it out: scaled to any size, and as PNG.
#pragma once

#include "platform/dialog.h"

#include <cstdint>
#include <string>
#include <vector>

struct Rgba {
    uint8_t r, g, b, a;
};

// The icon's pixel at x, y as colour and alpha.
Rgba IconPixel(const IconImage& icon, int x, int y);

// The icon scaled to size x size, row by row from the top.
std::vector<Rgba> ScaleIcon(const IconImage& icon, int size);

// An 8-bit RGBA PNG of size x size pixels; false when the compression fails.
bool EncodePng(const std::vector<Rgba>& pixels, int size, std::vector<uint8_t>& png);

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
