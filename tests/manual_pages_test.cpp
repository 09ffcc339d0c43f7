// The manual pages as a terminal shows them: a path copied from one must be the real path, so
// none may be hyphenated or split across lines at any usual width.

#include "tests/support/cli_program.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

// The page laid out as man(1) does on a terminal of that many columns, without emphasis.
std::string LaidOut(const std::string& page, int columns) {
    const std::string command = "groff -man -Tutf8 -rLL=" + std::to_string(columns - 2) +
                                "n -P-c -P-b -P-u '" + page + "' 2>/dev/null";
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return text;
    }
    std::array<char, 4096> buffer;
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        text.append(buffer.data(), got);
    }
    pclose(pipe);
    return text;
}

TEST(ManualPagesTest, PathsAreNeverBrokenAcrossLines) {
    const std::string folder = fixture::BuiltProgramFolder() + "/../packaging/";
    const char* paths[] = {
        "~/.config/velmorandquist/config_main.bin",
        "$XDG_CONFIG_HOME/velmorandquist/config_main.bin",
        "data/config_main.bin",
        "~/.config ",
    };
    for (const char* page : {"velmorandquist.1", "velmorandquist-cli.1"}) {
        for (int columns : {80, 64, 100}) {
            SCOPED_TRACE(std::string(page) + " at " + std::to_string(columns));
            const std::string text = LaidOut(folder + page, columns);
            ASSERT_NE(text.find("EXIT STATUS"), std::string::npos) << "not laid out";
            for (const char* path : paths) {
                EXPECT_NE(text.find(path), std::string::npos) << path;
            }
        }
    }
}

}  // namespace
