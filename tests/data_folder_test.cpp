// Where the settings live: data/ beside the executable only where it exists already, the
// user's own folder everywhere else, and nothing ever made beside an installed program.
#include "platform/file_system.h"
#include "settings/data_folder.h"
#include "tests/support/cli_program.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedConfigHome = Environment("XDG_CONFIG_HOME");
        savedHome = Environment("HOME");
        root = fixture::MakeTempFolder();
        ASSERT_FALSE(root.empty());
        bin = root + "/usr/bin";
        home = root + "/home";
        ASSERT_TRUE(CreateFolder(bin));
        ASSERT_TRUE(CreateFolder(home));
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        Restore("XDG_CONFIG_HOME", savedConfigHome);
        Restore("HOME", savedHome);
        fixture::RemoveFolder(root);
    }

    std::optional<std::string> savedConfigHome, savedHome;
    std::string root, bin, home;
};

TEST_F(DataFolderTest, DataBesideTheExecutableOnlyWhereItExistsElseTheUsersOwn) {
    enum class Beside { Nothing, Folder, File };
    struct Case {
        const char* name;
        Beside beside;
        const char* configHome;  // relative to root when it starts with '/'; nullptr: unset
        bool haveHome;
        const char* expected;  // relative to root; "" for none
    };
    const Case cases[] = {
        {"a portable copy", Beside::Folder, "/xdg", true, "/usr/bin/data"},
        {"installed, XDG_CONFIG_HOME set", Beside::Nothing, "/xdg/deeper", true,
         "/xdg/deeper/velmorandquist"},
        {"a file named data is no folder", Beside::File, "/xdg", true, "/xdg/velmorandquist"},
        {"XDG_CONFIG_HOME unset", Beside::Nothing, nullptr, true,
         "/home/.config/velmorandquist"},
        {"XDG_CONFIG_HOME relative", Beside::Nothing, "relative/config", true,
         "/home/.config/velmorandquist"},
        {"XDG_CONFIG_HOME empty", Beside::Nothing, "", true, "/home/.config/velmorandquist"},
        {"no HOME either", Beside::Nothing, nullptr, false, ""},
    };
    const mode_t savedMask = umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::RemoveFolder(root + "/xdg");
        fixture::RemoveFolder(home + "/.config");
        fixture::RemoveFolder(bin + "/data");  // a file of that name too
        if (c.beside == Beside::Folder) {
            ASSERT_TRUE(CreateFolder(bin + "/data"));
        } else if (c.beside == Beside::File) {
            ASSERT_TRUE(fixture::WriteFileBytes(bin + "/data", fixture::TextBytes("x")));
        }
        if (c.configHome == nullptr) {
            unsetenv("XDG_CONFIG_HOME");
        } else if (c.configHome[0] == '/') {
            setenv("XDG_CONFIG_HOME", (root + c.configHome).c_str(), 1);
        } else {
            setenv("XDG_CONFIG_HOME", c.configHome, 1);
        }
        if (c.haveHome) {
            setenv("HOME", home.c_str(), 1);
        } else {
            unsetenv("HOME");
        }

        const std::string expected = *c.expected != '\0' ? root + c.expected : std::string();
        EXPECT_EQ(ChooseDataFolder(bin), expected);
        EXPECT_EQ(ChooseDataFolder(bin + "/"), expected);
        if (expected.empty()) {
            EXPECT_FALSE(PathEntryExists(home + "/.config"));
            continue;
        }
        EXPECT_TRUE(IsFolderPath(expected));
        EXPECT_EQ(faccessat(AT_FDCWD, expected.c_str(), W_OK | X_OK, AT_EACCESS), 0);
        if (c.beside == Beside::Folder) {
            EXPECT_FALSE(PathEntryExists(root + "/xdg")) << "a user folder made unasked";
        } else {
            // The user's folder is private; beside the executable nothing new appears.
            struct stat info {};
            ASSERT_EQ(stat(expected.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
            EXPECT_EQ(fixture::ListFolder(bin),
                      c.beside == Beside::File ? std::vector<std::string>{"data"}
                                               : std::vector<std::string>{});
        }
    }
    umask(savedMask);
}

// As root too, who may write anywhere: a program installed in a folder of its own converts,
// keeps its settings folder in the user's home, and leaves its own folder as it was.
TEST_F(DataFolderTest, AnInstalledProgramWritesNothingBesideItself) {
    const std::string built = fixture::BuiltCliPath();
    ASSERT_TRUE(std::filesystem::exists(built)) << "build velmorandquist-cli first: " << built;
    const std::string program = bin + "/velmorandquist-cli";
    std::filesystem::copy_file(built, program);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    ASSERT_TRUE(fixture::WriteFileBytes(root + "/a.wav", fixture::MakeSmallWav(2, 16, 44100)));

    EXPECT_EQ(fixture::RunProgram({program, root + "/a.wav"}), 0);
    EXPECT_TRUE(fixture::IsOggFile(root + "/a.ogg"));
    EXPECT_EQ(fixture::ListFolder(bin), std::vector<std::string>{"velmorandquist-cli"});
    EXPECT_TRUE(IsFolderPath(home + "/.config/velmorandquist"));
}

// The build tree is a portable copy: both programs are built into one folder with its data/,
// so there they share their settings, as they do installed. (The window is left out of a
// ThreadSanitizer build, the terminal front end never.)
TEST(DataFolderBuildTree, TheProgramsFolderHasItsDataFolder) {
    const std::string folder = fixture::BuiltProgramFolder();
    EXPECT_TRUE(fixture::FileExists(folder + "/velmorandquist-cli"));
    EXPECT_TRUE(IsFolderPath(folder + "/data"));
    EXPECT_EQ(ChooseDataFolder(folder), folder + "/data");
}

}  // namespace
