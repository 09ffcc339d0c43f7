// The user's own settings folder as the environment names it: only named, never made.
#include "platform/file_system.h"
#include "platform/settings_folder.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Checks the folder UserSettingsFolder names for several pairs of XDG_CONFIG_HOME and HOME. Both
// variables belong to the whole process, so the test saves them first and puts them back at the
// end, with nullopt keeping unset apart from empty.
std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// A null value removes the variable, while "" leaves it set but empty.
void Put(const char* name, const char* value) {
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

TEST(SettingsFolderTest, TheEnvironmentNamesTheFolderWithOneSeparatorBetweenParts) {
    const std::optional<std::string> savedConfigHome = Environment("XDG_CONFIG_HOME");
    const std::optional<std::string> savedHome = Environment("HOME");
    const std::string root = fixture::MakeTempFolder();
    ASSERT_FALSE(root.empty());
    // The trailing slash tests the joining: "/xdg/" must give "/xdg/prog name", without a doubled
    // separator.
    const std::string xdg = root + "/xdg/";
    const std::string home = root + "/home/";
    // A relative XDG_CONFIG_HOME gives way to HOME; with no absolute path in either, the expected
    // name is empty.
    const struct {
        const char* configHome;  // nullptr: unset
        const char* home;
        std::string expected;
    } cases[] = {
        {xdg.c_str(), home.c_str(), root + "/xdg/prog name"},
        {"relative", home.c_str(), root + "/home/.config/prog name"},
        {nullptr, home.c_str(), root + "/home/.config/prog name"},
        {nullptr, "/", "/.config/prog name"},
        {nullptr, "home", ""},
        {"", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        Put("XDG_CONFIG_HOME", c.configHome);
        Put("HOME", c.home);
        EXPECT_EQ(UserSettingsFolder("prog name"), c.expected);
    }
    // Must precede RemoveFolder; a failed EXPECT, unlike ASSERT, still lets the restoring below
    // run.
    EXPECT_EQ(fixture::ListFolder(root), std::vector<std::string>{}) << "a folder made unasked";
    Put("XDG_CONFIG_HOME", savedConfigHome ? savedConfigHome->c_str() : nullptr);
    Put("HOME", savedHome ? savedHome->c_str() : nullptr);
    fixture::RemoveFolder(root);
}

}  // namespace
