// What `cmake --install` hands the desktop: a desktop entry that its validator accepts and the
// icon "0" in every size of the hicolor theme, as PNG files made from our own image.

#include "resources/app_icon.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The output of a shell command and its exit status.
struct CommandRun {
    int status = -1;
    std::string output;
};

CommandRun RunCommand(const std::string& command) {
    CommandRun run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        run.output.append(chunk, got);
    }
    run.status = pclose(pipe);
    return run;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

uint32_t LoadBigEndian32(const std::string& bytes, size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

// 0xAARRGGBB of icon pixel (x, y).
uint32_t IconArgb(const IconImage& icon, int x, int y) {
    return icon.palette[icon.pixels[y * icon.width + x]];
}

// The share of the picture that is covered, 0 to 1: the same at every size when the scaling
// neither shifts, crops nor blanks the picture.
double Coverage(const QImage& image) {
    double alpha = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            alpha += qAlpha(image.pixel(x, y));
        }
    }
    return alpha / (255.0 * image.width() * image.height());
}

class DesktopEntryTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/vq_install_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        prefix = pattern;
        install = RunCommand(Quoted(VQ_CMAKE_COMMAND) + " --install " + Quoted(VQ_BUILD_DIR) +
                             " --prefix " + Quoted(prefix));
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(prefix, ignored);
    }
    void SetUp() override {
        ASSERT_EQ(install.status, 0) << install.output;
    }

    static std::filesystem::path IconPath(int size) {
        const std::string side = std::to_string(size) + "x" + std::to_string(size);
        return std::filesystem::path(prefix) / "share/icons/hicolor" / side /
               "apps/velmorandquist.png";
    }

    static inline std::string prefix;
    static inline CommandRun install;
};

TEST_F(DesktopEntryTest, InstalledEntryPassesTheValidator) {
    const std::filesystem::path entry = std::filesystem::path(prefix) /
                                        "share/applications/velmorandquist.desktop";
    ASSERT_TRUE(std::filesystem::is_regular_file(entry));
    const CommandRun validate = RunCommand("desktop-file-validate " + Quoted(entry.string()));
    EXPECT_EQ(validate.status, 0) << validate.output;
    // The validator is silent on a clean entry; hints and warnings still count as faults.
    EXPECT_EQ(validate.output, "");

    const std::string text = ReadBytes(entry);
    // Several files opened with it make one window and one job.
    for (const char* line : {"Name=Velmorandquist\n", "Exec=velmorandquist %F\n",
                             "Icon=velmorandquist\n", "Terminal=false\n", "Type=Application\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // WAV files only: a converter that opened folders would convert a whole tree, replacing
    // every .ogg in it, where the user only wanted to look inside.
    const size_t mime = text.find("\nMimeType=");
    ASSERT_NE(mime, std::string::npos);
    const std::string types = text.substr(mime + 10, text.find('\n', mime + 1) - mime - 10);
    size_t start = 0;
    while (start < types.size()) {
        const size_t end = types.find(';', start);
        const std::string type = types.substr(start, end - start);
        EXPECT_TRUE(type.rfind("audio/", 0) == 0 && type.find("wav") != std::string::npos)
            << type;
        start = end == std::string::npos ? types.size() : end + 1;
    }
    EXPECT_EQ(types.find("inode/directory"), std::string::npos) << types;
}

TEST_F(DesktopEntryTest, EveryIconSizeIsAnRgbaPngOfThatSize) {
    for (int size : iconSizes) {
        SCOPED_TRACE(size);
        const std::string png = ReadBytes(IconPath(size));
        ASSERT_GE(png.size(), 33u);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(LoadBigEndian32(png, 8), 13u);
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(LoadBigEndian32(png, 16), uint32_t(size));
        EXPECT_EQ(LoadBigEndian32(png, 20), uint32_t(size));

        // A decoder of its own reads the whole file back, checksums and all.
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString(IconPath(size).string()), "PNG"));
        EXPECT_EQ(image.width(), size);
        EXPECT_TRUE(image.hasAlphaChannel());
    }
}

TEST_F(DesktopEntryTest, IconsShowTheProgramsOwnImage) {
    const IconImage& icon = *FindIconResource(AppIconName);
    QImage native;
    ASSERT_TRUE(native.load(QString::fromStdString(IconPath(icon.width).string()), "PNG"));
    ASSERT_EQ(native.width(), icon.width);
    ASSERT_EQ(native.height(), icon.height);
    for (int y = 0; y < icon.height; ++y) {
        for (int x = 0; x < icon.width; ++x) {
            ASSERT_EQ(native.pixel(x, y), IconArgb(icon, x, y)) << x << "," << y;
        }
    }

    const double nativeCoverage = Coverage(native);
    EXPECT_GT(nativeCoverage, 0.1);
    for (int size : iconSizes) {
        SCOPED_TRACE(size);
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString(IconPath(size).string()), "PNG"));
        EXPECT_NEAR(Coverage(image), nativeCoverage, 0.02);
        if (size % icon.width != 0) {
            continue;
        }
        // A whole multiple repeats each pixel, no blur.
        const int factor = size / icon.width;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                ASSERT_EQ(image.pixel(x, y), IconArgb(icon, x / factor, y / factor))
                    << x << "," << y;
            }
        }
    }
}

}  // namespace
