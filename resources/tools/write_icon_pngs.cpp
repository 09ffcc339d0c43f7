// Writes the program's icon "0" as PNG files for the desktop's icon theme:
//   write_icon_pngs FOLDER SIZE...
// gives FOLDER/SIZExSIZE/apps/velmorandquist.png for each size, scaled from the 32 x 32 image.

#include "resources/app_icon.h"
#include "resources/resource_ids.h"
#include "resources/tools/icon_images.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int LargestSize = 1024;

// Returns false when the folders, the encoding or the file fails; && keeps a failed encoding from
// being written.
bool WriteIconPng(const IconImage& icon, const std::string& folder, int size) {
    const std::string side = std::to_string(size);
    const std::string appsFolder = folder + "/" + side + "x" + side + "/apps";
    std::error_code error;
    // Folders that exist already set no error, so the tool can run again over the same FOLDER.
    std::filesystem::create_directories(appsFolder, error);
    if (error) {
        return false;
    }
    std::vector<uint8_t> png;
    return EncodePng(ScaleIcon(icon, size), size, png) &&
           WriteFile(appsFolder + "/velmorandquist.png", png);
}

// Takes a whole decimal number from 1 to LargestSize and leaves size alone otherwise: "48" gives
// 48, while "", "48x" and "0" are refused.
bool ParseSize(const char* text, int& size) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // A number too big for long comes back from strtol as LONG_MAX, so the range test refuses it
    // too.
    if (end == text || *end != '\0' || value < 1 || value > LargestSize) {
        return false;
    }
    size = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    const IconImage* icon = FindIconResource(AppIconName);
    if (icon == nullptr) {
        std::fprintf(stderr, "%s: the program has no icon \"%s\"\n", argv[0], AppIconName);
        return 1;
    }
    // Sizes are parsed and written one by one, so a bad one ends the run with the earlier PNGs
    // already in place. Exit status 2 means bad arguments, 1 a missing icon or failed write.
    for (int i = 2; i < argc; ++i) {
        int size = 0;
        if (!ParseSize(argv[i], size)) {
            std::fprintf(stderr, "%s: not an icon size: %s\n", argv[0], argv[i]);
            return 2;
        }
        if (!WriteIconPng(*icon, argv[1], size)) {
            std::fprintf(stderr, "%s: cannot write the %d pixel icon into %s\n", argv[0], size,
                         argv[1]);
            return 1;
        }
    }
    return 0;
}
