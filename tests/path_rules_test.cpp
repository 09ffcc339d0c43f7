// Paths taken apart and put together by either system's rules, and the current folder a
// relative path is taken from.
#include "platform/path_rules.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Compares path functions with hand-written expected strings. The table tests hand the rules over
// explicitly, so the Windows answers are checked on Linux too and the POSIX ones on Windows. The
// tests inside the #if call the same functions without rules and expect the answers of the system
// they were built for. Those for the current folder really move the process into a temporary
// folder. That folder is state the whole process shares, so they note the starting folder first
// and go back to it before they remove the temporary one.
struct Parts {
    const char* folder;
    const char* fileName;
    const char* extension;
    const char* withoutExtension;
    const char* withoutTrailingSeparators;
    bool absolute;
    size_t rootLength;
};

// One path with the answers expected under either set of rules. Both are written out even where
// they agree, so a change to one set shows up against the other.
struct PartsCase {
    const char* path;
    Parts posix;
    Parts windows;
};

// Uses EXPECT rather than ASSERT, so one wrong part does not hide the rest: a single run shows
// every function that disagrees about the path.
void ExpectParts(const std::string& path, PathRules rules, const Parts& parts) {
    EXPECT_EQ(PathFolder(path, rules), parts.folder);
    EXPECT_EQ(PathFileName(path, rules), parts.fileName);
    EXPECT_EQ(PathExtension(path, rules), parts.extension);
    EXPECT_EQ(PathWithoutExtension(path, rules), parts.withoutExtension);
    EXPECT_EQ(WithoutTrailingSeparators(path, rules), parts.withoutTrailingSeparators);
    EXPECT_EQ(IsAbsolutePath(path, rules), parts.absolute);
    EXPECT_EQ(PathRootLength(path, rules), parts.rootLength);
}

// A "\\" is a byte of a name on Linux, and only "/" parts a path there; on Windows both part
// it and drives, shares and prefixes make roots that are never taken apart.
TEST(PathRulesTest, EachSystemTakesAPathApartByItsOwnSeparatorsAndRoots) {
    const PartsCase cases[] = {
        {"C:\\snd\\a.wav",
         {".", "C:\\snd\\a.wav", ".wav", "C:\\snd\\a", "C:\\snd\\a.wav", false, 0},
         {"C:\\snd", "a.wav", ".wav", "C:\\snd\\a", "C:\\snd\\a.wav", true, 3}},
        {"C:snd",
         {".", "C:snd", "", "C:snd", "C:snd", false, 0},
         {"C:", "snd", "", "C:snd", "C:snd", false, 2}},
        {"C:\\",
         {".", "C:\\", "", "C:\\", "C:\\", false, 0},
         {"C:\\", "", "", "C:\\", "C:\\", true, 3}},
        {"C:\\snd\\\\",
         {".", "C:\\snd\\\\", "", "C:\\snd\\\\", "C:\\snd\\\\", false, 0},
         {"C:\\snd", "", "", "C:\\snd\\\\", "C:\\snd", true, 3}},
        {"\\\\server\\share\\a.wav",
         {".", "\\\\server\\share\\a.wav", ".wav", "\\\\server\\share\\a",
          "\\\\server\\share\\a.wav", false, 0},
         {"\\\\server\\share\\", "a.wav", ".wav", "\\\\server\\share\\a",
          "\\\\server\\share\\a.wav", true, 15}},
        {"\\\\server\\share",
         {".", "\\\\server\\share", "", "\\\\server\\share", "\\\\server\\share", false, 0},
         {"\\\\server\\share", "", "", "\\\\server\\share", "\\\\server\\share", true, 14}},
        {"\\\\?\\C:\\snd\\a.wav",
         {".", "\\\\?\\C:\\snd\\a.wav", ".wav", "\\\\?\\C:\\snd\\a", "\\\\?\\C:\\snd\\a.wav", false,
          0},
         {"\\\\?\\C:\\snd", "a.wav", ".wav", "\\\\?\\C:\\snd\\a", "\\\\?\\C:\\snd\\a.wav", true,
          7}},
        {"\\\\?\\UNC\\server\\share\\a.wav",
         {".", "\\\\?\\UNC\\server\\share\\a.wav", ".wav", "\\\\?\\UNC\\server\\share\\a",
          "\\\\?\\UNC\\server\\share\\a.wav", false, 0},
         {"\\\\?\\UNC\\server\\share\\", "a.wav", ".wav", "\\\\?\\UNC\\server\\share\\a",
          "\\\\?\\UNC\\server\\share\\a.wav", true, 21}},
        {"\\snd\\a.wav",
         {".", "\\snd\\a.wav", ".wav", "\\snd\\a", "\\snd\\a.wav", false, 0},
         {"\\snd", "a.wav", ".wav", "\\snd\\a", "\\snd\\a.wav", false, 1}},
        {"C:\\snd/sub\\a.wav",
         {"C:\\snd", "sub\\a.wav", ".wav", "C:\\snd/sub\\a", "C:\\snd/sub\\a.wav", false, 0},
         {"C:\\snd/sub", "a.wav", ".wav", "C:\\snd/sub\\a", "C:\\snd/sub\\a.wav", true, 3}},
        {"snd\\a.wav",
         {".", "snd\\a.wav", ".wav", "snd\\a", "snd\\a.wav", false, 0},
         {"snd", "a.wav", ".wav", "snd\\a", "snd\\a.wav", false, 0}},
        {"snd/a.wav",
         {"snd", "a.wav", ".wav", "snd/a", "snd/a.wav", false, 0},
         {"snd", "a.wav", ".wav", "snd/a", "snd/a.wav", false, 0}},
        {"snd.d/kick",
         {"snd.d", "kick", "", "snd.d/kick", "snd.d/kick", false, 0},
         {"snd.d", "kick", "", "snd.d/kick", "snd.d/kick", false, 0}},
        {"/a.wav",
         {"/", "a.wav", ".wav", "/a", "/a.wav", true, 1},
         {"/", "a.wav", ".wav", "/a", "/a.wav", false, 1}},
        {"a.wav",
         {".", "a.wav", ".wav", "a", "a.wav", false, 0},
         {".", "a.wav", ".wav", "a", "a.wav", false, 0}},
        {"a//b.wav",
         {"a", "b.wav", ".wav", "a//b", "a//b.wav", false, 0},
         {"a", "b.wav", ".wav", "a//b", "a//b.wav", false, 0}},
        {"dir/",
         {"dir", "", "", "dir/", "dir", false, 0},
         {"dir", "", "", "dir/", "dir", false, 0}},
        {"/", {"/", "", "", "/", "/", true, 1}, {"/", "", "", "/", "/", false, 1}},
        {"///", {"/", "", "", "///", "/", true, 1}, {"/", "", "", "///", "/", false, 1}},
        {"", {".", "", "", "", "", false, 0}, {".", "", "", "", "", false, 0}},
    };
    for (const PartsCase& c : cases) {
        SCOPED_TRACE(c.path);
        {
            // The inner braces end this trace before the Windows check begins, so a failure names
            // one set of rules only.
            SCOPED_TRACE("POSIX rules");
            ExpectParts(c.path, PosixPathRules, c.posix);
        }
        {
            SCOPED_TRACE("Windows rules");
            ExpectParts(c.path, WindowsPathRules, c.windows);
        }
    }
}

// A separator already there is kept as it is: "snd/" stays "snd/" under Windows rules. "C:" gets
// none there, since "C:\a.wav" would mean the root of the drive instead of its current folder. An
// empty folder gives the bare name, because a leading "/" would turn a relative path into one from
// the root.
TEST(PathRulesTest, AJoinPutsOneSeparatorWhereTheFolderEndsInNone) {
    const struct {
        const char* folder;
        const char* name;
        const char* posix;
        const char* windows;
    } cases[] = {
        {"snd", "a.wav", "snd/a.wav", "snd\\a.wav"},
        {"snd/", "a.wav", "snd/a.wav", "snd/a.wav"},
        {"C:\\snd\\", "a.wav", "C:\\snd\\/a.wav", "C:\\snd\\a.wav"},
        {"C:", "a.wav", "C:/a.wav", "C:a.wav"},
        {"/", "a.wav", "/a.wav", "/a.wav"},
        {"", "a.wav", "a.wav", "a.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
        EXPECT_EQ(JoinPath(c.folder, c.name, PosixPathRules), c.posix);
        EXPECT_EQ(JoinPath(c.folder, c.name, WindowsPathRules), c.windows);
    }
}

TEST(PathRulesTest, ARelativePathIsTakenFromTheFolderAndItsDrive) {
    const struct {
        PathRules rules;
        const char* folder;
        const char* path;
        const char* resolved;
    } cases[] = {
        {PosixPathRules, "/home/u", "snd/a b.wav", "/home/u/snd/a b.wav"},
        {PosixPathRules, "/home/u/", "a.wav", "/home/u/a.wav"},
        {PosixPathRules, "/", "a.wav", "/a.wav"},
        {PosixPathRules, "/home/u", "/a.wav", "/a.wav"},
        {PosixPathRules, "/home/u", "C:\\a.wav", "/home/u/C:\\a.wav"},
        {PosixPathRules, "/home/u", "", ""},
        {PosixPathRules, "", "a.wav", "a.wav"},
        {WindowsPathRules, "C:\\u", "snd\\a.wav", "C:\\u\\snd\\a.wav"},
        {WindowsPathRules, "C:\\", "a.wav", "C:\\a.wav"},
        {WindowsPathRules, "C:\\u", "D:\\a.wav", "D:\\a.wav"},
        {WindowsPathRules, "C:\\u", "\\\\server\\share\\a.wav", "\\\\server\\share\\a.wav"},
        {WindowsPathRules, "C:\\u", "\\a.wav", "C:\\a.wav"},
        {WindowsPathRules, "C:\\u", "/a.wav", "C:/a.wav"},
        {WindowsPathRules, "\\\\server\\share\\u", "\\a.wav", "\\\\server\\share\\a.wav"},
        {WindowsPathRules, "C:\\u", "c:snd", "C:\\u\\snd"},
        {WindowsPathRules, "C:\\u", "C:", "C:\\u"},
        {WindowsPathRules, "C:\\u", "D:snd", "D:\\snd"},
        {WindowsPathRules, "C:\\u", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rules.driveRoots ? "Windows: " : "POSIX: ") + c.folder + " + " +
                     c.path);
        EXPECT_EQ(ResolvePath(c.folder, c.path, c.rules), c.resolved);
    }
}

#if defined(_WIN32)

TEST(PathRulesTest, TheProgramGoesByTheWindowsRules) {
    const PathRules rules = SystemPathRules();
    EXPECT_EQ(rules.separator, '\\');
    EXPECT_TRUE(rules.backslashSeparates);
    EXPECT_TRUE(rules.driveRoots);
    // POSIX rules would answer "." here, so this shows which rules a call without them goes by.
    EXPECT_EQ(PathFolder("snd\\a.wav"), "snd");
    EXPECT_FALSE(IsAbsolutePath("/a.wav"));
    EXPECT_TRUE(IsAbsolutePath("C:/a.wav"));
}

// The current folder as the system names it, a name beyond ASCII intact, and a relative path
// taken from it.
TEST(CurrentFolderTest, ARelativePathIsTakenFromTheCurrentFolder) {
    const std::filesystem::path started = std::filesystem::current_path();
    const std::string root = fixture::MakeTempFolder();
    ASSERT_FALSE(root.empty());
    const std::string odd = root + "/snd \xC3\xA9";
    // The u8string marks the bytes as UTF-8. A path made from a plain std::string would be read in
    // the system's code page on Windows and could name another folder.
    const std::filesystem::path oddPath(std::u8string(odd.begin(), odd.end()));
    ASSERT_TRUE(std::filesystem::create_directory(oddPath));
    std::filesystem::current_path(oddPath);
    const std::string current = CurrentFolder();
    EXPECT_EQ(PathFileName(current), "snd \xC3\xA9");
    EXPECT_TRUE(IsAbsolutePath(current));
    EXPECT_EQ(MakeAbsolutePath("a.wav"), JoinPath(current, "a.wav"));
    EXPECT_EQ(MakeAbsolutePath("C:\\a.wav"), "C:\\a.wav");
    // Has to come before the removal: Windows does not delete a folder that is some process's
    // current one.
    std::filesystem::current_path(started);
    fixture::RemoveFolder(root);
}

#else

TEST(PathRulesTest, TheProgramGoesByTheLinuxRules) {
    const PathRules rules = SystemPathRules();
    EXPECT_EQ(rules.separator, '/');
    EXPECT_FALSE(rules.backslashSeparates);
    EXPECT_FALSE(rules.driveRoots);
    // The backslash is part of the name here, so the path has no folder of its own.
    EXPECT_EQ(PathFolder("snd\\a.wav"), ".");
    EXPECT_TRUE(IsAbsolutePath("/a.wav"));
}

// Runs in a folder of its own and goes back where it started.
class CurrentFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        started = std::filesystem::current_path().string();
        root = fixture::MakeTempFolder();
        ASSERT_FALSE(root.empty());
        // The system reports the current folder with symbolic links resolved. Without this, a
        // temporary folder reached through a link would not compare equal to CurrentFolder().
        root = std::filesystem::canonical(root).string();
    }
    // Runs after a failed assertion in the test body too, so the next test does not start in a
    // folder that is about to be removed.
    void TearDown() override {
        ASSERT_EQ(chdir(started.c_str()), 0);
        fixture::RemoveFolder(root);
    }

    std::string started, root;
};

// Names that are no UTF-8, and a folder deeper than the C library's PATH_MAX, come back as
// their exact bytes, whole.
TEST_F(CurrentFolderTest, ARelativePathIsTakenFromTheCurrentFolderByteForByte) {
    // The bytes FF and FE occur in no valid UTF-8, so a conversion through Unicode on the way
    // would change the name. The space after \xFE also ends the hex escape.
    const std::string odd = root + "/\xFF\xFE snd \xC3\xA9";
    ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
    ASSERT_EQ(chdir(odd.c_str()), 0);
    EXPECT_EQ(CurrentFolder(), odd);
    EXPECT_EQ(MakeAbsolutePath("a\x80.wav"), odd + "/a\x80.wav");
    // The separator at the end is kept: making a path absolute does not tidy it.
    EXPECT_EQ(MakeAbsolutePath("sub/"), odd + "/sub/");
    EXPECT_EQ(MakeAbsolutePath("/a.wav"), "/a.wav");
    EXPECT_EQ(MakeAbsolutePath(""), "");

    const std::string component(200, 'd');
    std::string deep = odd;
    // Each level adds 201 bytes, the separator included. From a start of 40 bytes, 24 levels give
    // 4864 and the 25th gives 5065, which ends the loop. mkdir and chdir get only the 200-byte
    // component, because the full name would be refused once it passes PATH_MAX.
    while (deep.size() <= 5000) {
        ASSERT_EQ(mkdir(component.c_str(), 0700), 0);
        ASSERT_EQ(chdir(component.c_str()), 0);
        deep += "/" + component;
    }
    EXPECT_EQ(CurrentFolder(), deep);
    EXPECT_EQ(MakeAbsolutePath("a.wav"), deep + "/a.wav");
    // Back up by relative steps: the whole name is too long for one call.
    while (deep.size() > odd.size()) {
        // Stepping out first makes the folder just left an empty child that its short name can
        // reach.
        ASSERT_EQ(chdir(".."), 0);
        ASSERT_EQ(rmdir(component.c_str()), 0);
        // The 1 is for the "/" put before each component, so the length comes back to exactly that
        // of odd and the loop stops there.
        deep.resize(deep.size() - component.size() - 1);
    }
}

// Linux lets a process remove the folder it stands in, and the system then has no name to give for
// it. The empty result acts like the empty folder in the ResolvePath table: "a.wav" comes back
// unchanged, and an absolute path does not need the folder at all.
TEST_F(CurrentFolderTest, AFolderThatIsGoneLeavesTheRelativePathAsItWas) {
    const std::string gone = root + "/gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    EXPECT_EQ(CurrentFolder(), "");
    EXPECT_EQ(MakeAbsolutePath("a.wav"), "a.wav");
    EXPECT_EQ(MakeAbsolutePath("/a.wav"), "/a.wav");
}

#endif

}  // namespace
