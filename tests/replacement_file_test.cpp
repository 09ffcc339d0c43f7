#include "platform/replacement_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/ordinary_user_child.h"
#include "tests/support/wav_fixture.h"

namespace {

using namespace fixture;

const Bytes kPrevious = TextBytes("previous");
const Bytes kNew = TextBytes("the new contents");

// Both ways of making the file: unnamed (the default) and the named temporary file of file
// systems without O_TMPFILE.
struct Way {
    const char* name;
    bool unnamed;
};
const Way kWays[] = {{"unnamed file", true}, {"named temporary file", false}};
// Windows makes no file without a name: there every way takes the named temporary file.
#if defined(_WIN32)
constexpr bool kUnnamedFiles = false;
#else
constexpr bool kUnnamedFiles = true;
#endif

class ReplacementFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedUmask = umask(022);
        folder = MakeTempFolder();
        ASSERT_FALSE(folder.empty());
        target = folder + "/sound.ogg";
    }
    void TearDown() override {
        AllowUnnamedReplacementFiles(true);
        umask(savedUmask);
        RemoveFolder(folder);
    }

    // Writes bytes through a replacement of target, the way given. While the file is open,
    // the folder holds nothing new unless it took the named way.
    bool Replace(const Way& way, const Bytes& bytes, bool written = true) {
        AllowUnnamedReplacementFiles(way.unnamed);
        const std::vector<std::string> before = ListFolder(folder);
        ReplacementFile file;
        if (!BeginReplacement(target, file)) {
            return false;
        }
        EXPECT_EQ(ListFolder(folder).size(),
                  before.size() + (way.unnamed && kUnnamedFiles ? 0 : 1));
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.stream), bytes.size());
        return FinishReplacement(file, written);
    }

    std::string folder;
    std::string target;
    mode_t savedUmask = 022;
};

struct ModeCase {
    const char* name;
    std::optional<mode_t> previousMode;  // nullopt: no file to replace
    mode_t umask;
    mode_t expectedMode;
};

// Modes, owners and symbolic links as Linux has them; Windows has none of the first two and
// lets few users make the third.
#if !defined(_WIN32)
TEST_F(ReplacementFileTest, ReplacingKeepsModeAndOwnerAndANewFileFollowsTheUmask) {
    const ModeCase cases[] = {
        {"new file, umask 022", std::nullopt, 022, 0644},
        {"new file, umask 077", std::nullopt, 077, 0600},
        {"0640 replaced under umask 077", 0640, 077, 0640},
        {"0604 replaced under umask 022", 0604, 022, 0604},
        {"set-id and sticky bits dropped", 07755, 022, 0755},
    };
    // Root may give the file away; anyone else keeps their own.
    const bool root = geteuid() == 0;
    for (const Way& way : kWays) {
        for (const ModeCase& c : cases) {
            SCOPED_TRACE(std::string(way.name) + ", " + c.name);
            unlink(target.c_str());
            uid_t expectedOwner = geteuid();
            gid_t expectedGroup = getegid();
            if (c.previousMode) {
                ASSERT_TRUE(WriteFileBytes(target, kPrevious));
                if (root) {
                    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
                    expectedOwner = 65534;
                    expectedGroup = 65534;
                }
                ASSERT_EQ(chmod(target.c_str(), *c.previousMode), 0);
            }
            umask(c.umask);
            ASSERT_TRUE(Replace(way, kNew));
            EXPECT_EQ(ReadFileBytes(target), kNew);
            struct stat status;
            ASSERT_EQ(lstat(target.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, c.expectedMode);
            EXPECT_EQ(status.st_uid, expectedOwner);
            EXPECT_EQ(status.st_gid, expectedGroup);
            EXPECT_EQ(ListFolder(folder), std::vector<std::string>{"sound.ogg"});
        }
    }
}

// A link planted where the target goes must not make the write land elsewhere, nor lend the
// new file the mode of the file it points to.
TEST_F(ReplacementFileTest, SymbolicLinkIsReplacedItselfAndItsFileUntouched) {
    const std::string elsewhere = folder + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    const std::string pointedTo = elsewhere + "/kept.ogg";
    for (const Way& way : kWays) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (dangling ? ", dangling link" : ", link"));
            unlink(target.c_str());
            unlink(pointedTo.c_str());
            if (!dangling) {
                ASSERT_TRUE(WriteFileBytes(pointedTo, kPrevious));
                ASSERT_EQ(chmod(pointedTo.c_str(), 0600), 0);
            }
            ASSERT_EQ(symlink(pointedTo.c_str(), target.c_str()), 0);

            ASSERT_TRUE(Replace(way, kNew));
            struct stat status;
            ASSERT_EQ(lstat(target.c_str(), &status), 0);
            EXPECT_TRUE(S_ISREG(status.st_mode));
            EXPECT_EQ(status.st_mode & 07777, 0644u);
            EXPECT_EQ(ReadFileBytes(target), kNew);
            if (dangling) {
                EXPECT_TRUE(ListFolder(elsewhere).empty());
            } else {
                EXPECT_EQ(ReadFileBytes(pointedTo), kPrevious);
                ASSERT_EQ(stat(pointedTo.c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 07777, 0600u);
            }
            EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"elsewhere", "sound.ogg"}));
        }
    }
}

#endif

TEST_F(ReplacementFileTest, AbandonedWriteLeavesThePreviousFileAndNothingElse) {
    for (const Way& way : kWays) {
        for (const bool previous : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (previous ? ", previous file" : ", none"));
            unlink(target.c_str());
            if (previous) {
                ASSERT_TRUE(WriteFileBytes(target, kPrevious));
            }
            EXPECT_FALSE(Replace(way, kNew, false));
            if (previous) {
                EXPECT_EQ(ReadFileBytes(target), kPrevious);
                EXPECT_EQ(ListFolder(folder), std::vector<std::string>{"sound.ogg"});
            } else {
                EXPECT_TRUE(ListFolder(folder).empty());
            }
        }
    }
}

// A free name is taken by a link, which fails on a name that came meanwhile: that one is then
// replaced as one that was there from the start, never left half-way.
TEST_F(ReplacementFileTest, ANameThatAppearsWhileTheFileIsWrittenIsReplaced) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        unlink(target.c_str());
        AllowUnnamedReplacementFiles(way.unnamed);
        ReplacementFile file;
        ASSERT_TRUE(BeginReplacement(target, file));
        ASSERT_EQ(std::fwrite(kNew.data(), 1, kNew.size(), file.stream), kNew.size());
        ASSERT_TRUE(WriteFileBytes(target, kPrevious));
        EXPECT_TRUE(FinishReplacement(file, true));
        EXPECT_EQ(ReadFileBytes(target), kNew);
        EXPECT_EQ(ListFolder(folder), std::vector<std::string>{"sound.ogg"});
    }
}

// As an ordinary user, for whom permissions count, in a folder of their own.
TEST_F(ReplacementFileTest, ATargetThatCannotBeOpenedForWritingIsRefusedAndKept) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        unlink(target.c_str());
        ASSERT_TRUE(WriteFileBytes(target, kPrevious));
        // On Windows the C runtime makes this the read-only attribute.
        ASSERT_EQ(chmod(target.c_str(), 0444), 0);
        const int begun = RunAsOrdinaryUser(folder, [&] {
            AllowUnnamedReplacementFiles(way.unnamed);
            ReplacementFile file;
            return BeginReplacement(target, file) ? 1 : 0;
        });
        EXPECT_EQ(begun, 0);
        EXPECT_EQ(ReadFileBytes(target), kPrevious);
        EXPECT_EQ(ListFolder(folder), std::vector<std::string>{"sound.ogg"});
        // Windows removes no read-only file: writable again for the next case and the clean-up.
        ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    }
}

}  // namespace
