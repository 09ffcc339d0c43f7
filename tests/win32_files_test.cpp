// Files and folders where Windows differs most from Linux: names the old DOS rules reserved,
// long paths, names no UTF-8 spells, separators and drives, files held by other programs, and
// a replacement that must leave nothing behind. The cases that need a Windows call of their
// own run on Windows only; the others hold on both systems.
#include "platform/failure_reason.h"
#include "platform/file_streams.h"
#include "platform/file_system.h"
#include "platform/letter_case.h"
#include "platform/module_info.h"
#include "platform/output_names.h"
#include "platform/path_rules.h"
#include "platform/program_arguments.h"
#include "platform/replacement_file.h"
#include "platform/settings_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/wav_fixture.h"

#if defined(_WIN32)
#include "platform/win32/wide_text.h"
#include "tests/support/win32/system_text.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

using namespace fixture;

const Bytes kPrevious = TextBytes("previous");
const Bytes kNew = TextBytes("the new contents");

bool OnWindows() { return SystemPathRules().driveRoots; }

// The names of a folder as the program lists them, in its order.
std::vector<std::string> ListedNames(const std::string& folder, int* error = nullptr) {
    std::vector<std::string> names;
    int openError = 0;
    FolderListing* listing = OpenFolderListing(folder, openError);
    if (listing == nullptr) {
        if (error != nullptr) {
            *error = openError;
        }
        return names;
    }
    FolderEntry entry;
    while (NextFolderEntry(listing, entry)) {
        names.push_back(entry.name);
    }
    if (error != nullptr) {
        *error = FolderListingError(listing);
    }
    CloseFolderListing(listing);
    return names;
}

bool Replace(const std::string& target, const Bytes& bytes, bool written = true) {
    ReplacementFile file;
    if (!BeginReplacement(target, file)) {
        return false;
    }
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.stream), bytes.size());
    return FinishReplacement(file, written);
}

void RemoveEntry(const std::string& path, bool isFolder) {
#if defined(_WIN32)
    const std::wstring wide = WidePath(path);
    if (isFolder) {
        RemoveDirectoryW(wide.c_str());
    } else {
        DeleteFileW(wide.c_str());
    }
#else
    (void)isFolder;
    std::remove(path.c_str());
#endif
}

class SystemFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = MakeTempFolder();
        ASSERT_FALSE(folder.empty());
    }
    // The fixture's removal goes by the old rules, under which "CON" or "dot." cannot be
    // named and long paths end: the program's own calls empty the folder first.
    void TearDown() override {
        RemoveTree(folder);
        RemoveFolder(folder);
    }

    static void RemoveTree(const std::string& path) {
        int error = 0;
        FolderListing* listing = OpenFolderListing(path, error);
        if (listing == nullptr) {
            return;
        }
        FolderEntry entry;
        while (NextFolderEntry(listing, entry)) {
            const std::string inner = path + "/" + entry.name;
            if (entry.isFolder) {
                RemoveTree(inner);
            }
            RemoveEntry(inner, entry.isFolder);
        }
        CloseFolderListing(listing);
    }

    std::string folder;
};

// With the "\\?\" prefix every name a folder can hold is a file of that folder, never the
// console or the null device, and keeps the dots and spaces at its end.
TEST_F(SystemFilesTest, NamesTheOldRulesReservedAreOrdinaryFilesInAFolder) {
    const char* const names[] = {"CON",  "NUL",  "aux.wav", "COM1.wav",
                                 "lpt1", "dot.", "space ",  "conin$"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string path = folder + "/" + name;
        const Bytes bytes = TextBytes(std::string("bytes of ") + name);
        ASSERT_TRUE(WriteFileBytes(path, bytes));
        EXPECT_TRUE(PathEntryExists(path));
        EXPECT_FALSE(IsFolderPath(path));
        int error = -1;
        EXPECT_EQ(FileSizeInBytes(path, &error), bytes.size());
        EXPECT_EQ(error, 0);
        uint64_t size = 0;
        FILE* file = OpenRegularFileForReading(path, &size);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(size, bytes.size());
        std::fclose(file);
        ASSERT_TRUE(Replace(path, kNew));
        EXPECT_EQ(ReadFileBytes(path), kNew);
    }
    std::vector<std::string> expected(std::begin(names), std::end(names));
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return FolderNameBefore(a, b); });
    EXPECT_EQ(ListedNames(folder), expected);
}

// Past the 260 characters of the old limit, through every call a conversion makes.
TEST_F(SystemFilesTest, PathsOfThreeHundredCharactersAndMoreWorkThroughEveryCall) {
    std::string deep = folder;
    while (deep.size() < 300) {
        deep += "/a folder name of some fifty characters, or nearly";
    }
    ASSERT_TRUE(CreateFolder(deep));
    EXPECT_TRUE(IsFolderPath(deep));
    const std::string wav = deep + "/take.wav";
    const std::string ogg = deep + "/take.ogg";
    ASSERT_TRUE(WriteFileBytes(wav, kPrevious));
    EXPECT_EQ(FileSizeInBytes(wav), kPrevious.size());
    ASSERT_TRUE(Replace(ogg, kNew));
    ASSERT_TRUE(Replace(ogg, kPrevious));
    EXPECT_EQ(ReadFileBytes(ogg), kPrevious);
    EXPECT_EQ(ListedNames(deep), (std::vector<std::string>{"take.ogg", "take.wav"}));
    FileIdentity byPath;
    FileIdentity byOtherSpelling;
    ASSERT_TRUE(QueryFileIdentity(wav, byPath));
    ASSERT_TRUE(QueryFileIdentity(deep + "/../" + std::string(PathFileName(deep)) + "/take.wav",
                                  byOtherSpelling));
    EXPECT_EQ(byPath.device, byOtherSpelling.device);
    EXPECT_EQ(byPath.inode, byOtherSpelling.inode);
    if (OnWindows()) {
        // The prefixed spelling a user may give is taken as it is.
        std::string prefixed = "\\\\?\\" + wav;
        for (char& c : prefixed) {
            c = c == '/' ? '\\' : c;
        }
        EXPECT_EQ(FileSizeInBytes(prefixed), kPrevious.size());
        ASSERT_TRUE(QueryFileIdentity(prefixed, byOtherSpelling));
        EXPECT_EQ(byPath.inode, byOtherSpelling.inode);
    }
}

struct ReasonCase {
    const char* name;
    const char* entry;  // under the test's folder: "file" is a file, "sub" a folder
    int listingError;   // of OpenFolderListing; 0 when it lists
    int sizeError;      // of FileSizeInBytes
    bool opens;         // by OpenRegularFileForReading
    int openError;      // errno when it does not; 0 for "no regular file"
};

// The errno values the batch job tells its rows by, the same on both systems.
TEST_F(SystemFilesTest, EachFailureGivesTheReasonLinuxWouldGive) {
    ASSERT_TRUE(WriteFileBytes(folder + "/file", kPrevious));
    ASSERT_TRUE(CreateFolder(folder + "/sub"));
    const ReasonCase cases[] = {
        {"missing entry", "missing", ENOENT, ENOENT, false, ENOENT},
        {"entry in a missing folder", "missing/x.wav", ENOENT, ENOENT, false, ENOENT},
        {"a file listed as a folder", "file", ENOTDIR, 0, true, 0},
        {"a folder read as a file", "sub", 0, 0, false, 0},
    };
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.entry;
        int error = -1;
        FolderListing* listing = OpenFolderListing(path, error);
        if (c.listingError == 0) {
            ASSERT_NE(listing, nullptr);
            EXPECT_EQ(FolderListingError(listing), 0);
            CloseFolderListing(listing);
        } else {
            EXPECT_EQ(listing, nullptr);
            EXPECT_EQ(error, c.listingError) << FailureReasonText(error);
        }
        error = -1;
        EXPECT_EQ(FileSizeInBytes(path, &error), c.opens ? kPrevious.size() : 0u);
        EXPECT_EQ(error, c.sizeError) << FailureReasonText(error);
        errno = 0;
        FILE* file = OpenRegularFileForReading(path);
        EXPECT_EQ(file != nullptr, c.opens);
        if (file != nullptr) {
            std::fclose(file);
        } else {
            EXPECT_EQ(errno, c.openError) << FailureReasonText(errno);
        }
    }
    EXPECT_EQ(FailureReasonText(ENOENT), "No such file or directory");
    EXPECT_EQ(FailureReasonText(ENOSPC), "No space left on device");
}

// A read at an offset leaves the stream where it was, and offsets past 4 GiB hold also where
// a long is 32 bits.
TEST_F(SystemFilesTest, AReadAtAnOffsetLeavesTheStreamWhereItWas) {
    const std::string path = folder + "/digits";
    ASSERT_TRUE(WriteFileBytes(path, TextBytes("0123456789")));
    FILE* file = OpenFileStream(path, "rb");
    ASSERT_NE(file, nullptr);
    char read[4] = {};
    ASSERT_EQ(std::fread(read, 1, 2, file), 2u);
    char at[4] = {};
    EXPECT_EQ(ReadFileStreamAt(file, 5, at, 3), 3);
    EXPECT_EQ(std::string(at, 3), "567");
    EXPECT_EQ(FileStreamPosition(file), 2);
    ASSERT_EQ(std::fread(read, 1, 2, file), 2u);
    EXPECT_EQ(std::string(read, 2), "23");
    EXPECT_EQ(ReadFileStreamAt(file, 10, at, 3), 0);
    EXPECT_EQ(ReadFileStreamAt(file, 8, at, 3), 2);
    const int64_t past4GiB = int64_t{5} << 30;
    EXPECT_TRUE(SeekFileStream(file, past4GiB, SEEK_SET));
    EXPECT_EQ(FileStreamPosition(file), past4GiB);
    std::fclose(file);
    errno = 0;
    EXPECT_EQ(OpenFileStream(folder + "/missing", "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// A write given up leaves the target as it was and no temporary file; so does a target that
// is a folder, refused before anything is written.
TEST_F(SystemFilesTest, AnAbandonedReplacementLeavesTheTargetAndNothingElse) {
    const std::string target = folder + "/sound.ogg";
    for (const bool previous : {false, true}) {
        SCOPED_TRACE(previous ? "previous file" : "none");
        if (previous) {
            ASSERT_TRUE(WriteFileBytes(target, kPrevious));
        }
        EXPECT_FALSE(Replace(target, kNew, false));
        EXPECT_EQ(ListedNames(folder),
                  previous ? std::vector<std::string>{"sound.ogg"} : std::vector<std::string>{});
        if (previous) {
            EXPECT_EQ(ReadFileBytes(target), kPrevious);
        }
    }
    ASSERT_TRUE(CreateFolder(folder + "/sub.ogg"));
    ReplacementFile file;
    errno = 0;
    EXPECT_FALSE(BeginReplacement(folder + "/sub.ogg", file));
    EXPECT_EQ(errno, EISDIR) << FailureReasonText(errno);
    EXPECT_EQ(ListedNames(folder), (std::vector<std::string>{"sound.ogg", "sub.ogg"}));
}

TEST(SystemLetterCaseTest, UpperCaseOfTheLettersBothSystemsAgreeOn) {
    const struct {
        uint32_t point;
        uint32_t upper;
    } cases[] = {
        {'a', 'A'},       {'Z', 'Z'},       {'1', '1'},           {0xE9, 0xC9},
        {0xFF, 0x178},    {0x3C3, 0x3A3},   {0x1C6, 0x1C4},       {0xDF, 0xDF},
        {0x561, 0x531},   {0x44F, 0x42F},   {0xFF41, 0xFF21},     {0x10428, 0x10400},
        {0x65E5, 0x65E5}, {0xD800, 0xD800}, {0x10FFFF, 0x10FFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpperCaseCodePoint(c.point), c.upper) << std::hex << c.point;
    }
}

TEST(SystemModuleTest, TheExecutableIsAnAbsolutePathInItsFolder) {
    const std::string path = GetExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(IsAbsolutePath(path));
    EXPECT_EQ(JoinPath(GetExecutableFolder(), PathFileName(path)), path);
    EXPECT_GT(FileSizeInBytes(path), 0u);
}

#if defined(_WIN32)

// The test program started again, on the one case given, with more arguments after it.
HANDLE StartThisProgram(const std::string& testName, const std::vector<std::string>& more) {
    std::vector<std::string> arguments = {GetExecutablePath(), "--gtest_filter=" + testName};
    arguments.insert(arguments.end(), more.begin(), more.end());
    std::wstring line = CommandLineOf(arguments);
    // The child's own report would read as this program's: it goes nowhere.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE nowhere =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nowhere;
    startup.hStdOutput = nowhere;
    startup.hStdError = nowhere;
    PROCESS_INFORMATION process = {};
    const bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process) != 0;
    if (nowhere != INVALID_HANDLE_VALUE) {
        CloseHandle(nowhere);
    }
    if (!started) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

// The arguments given after the case's name when this program runs as another's child; empty
// when it runs as a test of its own.
std::vector<std::string> ChildArguments(const char* role) {
    std::vector<std::string> arguments = ProgramArguments(0, nullptr);
    if (arguments.size() < 2 || arguments[1] != role) {
        return {};
    }
    return std::vector<std::string>(arguments.begin() + 2, arguments.end());
}

// As a child: begins a replacement of the target given, writes part of it, says so and waits
// to be killed.
TEST(SystemFilesChild, WritesPartOfAReplacementAndWaits) {
    const std::vector<std::string> arguments = ChildArguments("replace");
    if (arguments.size() != 2) {
        GTEST_SKIP() << "only as another test's child";
    }
    ReplacementFile file;
    ASSERT_TRUE(BeginReplacement(arguments[0], file));
    ASSERT_EQ(std::fwrite(kNew.data(), 1, kNew.size(), file.stream), kNew.size());
    ASSERT_EQ(std::fflush(file.stream), 0);
    ASSERT_TRUE(WriteFileBytes(arguments[1], TextBytes("ready")));
    Sleep(60000);
}

// As a child: writes the arguments it was given, one a line, to the file named last.
TEST(SystemFilesChild, WritesItsArguments) {
    const std::vector<std::string> arguments = ChildArguments("arguments");
    if (arguments.empty()) {
        GTEST_SKIP() << "only as another test's child";
    }
    std::string lines;
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        lines += arguments[i] + "\n";
    }
    ASSERT_TRUE(WriteFileBytes(arguments.back(), TextBytes(lines)));
}

// A process killed while it writes leaves the old file, and no temporary beside it.
TEST_F(SystemFilesTest, AKillWhileTheReplacementIsWrittenLeavesTheOldFileAlone) {
    const std::string target = folder + "/sound.ogg";
    const std::string ready = folder + "/ready";
    ASSERT_TRUE(WriteFileBytes(target, kPrevious));
    HANDLE child = StartThisProgram("SystemFilesChild.WritesPartOfAReplacementAndWaits",
                                    {"replace", target, ready});
    ASSERT_NE(child, nullptr);
    for (int wait = 0; wait < 300 && !PathEntryExists(ready); ++wait) {
        Sleep(50);
    }
    EXPECT_TRUE(PathEntryExists(ready));
    EXPECT_EQ(ListFolder(folder).size(), 3u);  // the temporary is there while written
    TerminateProcess(child, 9);
    WaitForSingleObject(child, INFINITE);
    CloseHandle(child);
    EXPECT_EQ(ReadFileBytes(target), kPrevious);
    EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"ready", "sound.ogg"}));
}

// Every argument arrives whole, whatever the code page would have made of it.
TEST_F(SystemFilesTest, ArgumentsArriveAsTheirWideTextSpells) {
    const std::vector<std::string> given = {
        "plain",
        "with space",
        "quote\"inside",
        "trailing\\",
        "",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.wav",  // Japanese
        "\xC3\xA9t\xC3\xA9 \xE2\x98\x83",            // accents and a snowman
        "\xF0\x9F\x8E\xB5.wav",                      // beyond the first plane
    };
    const std::string out = folder + "/arguments.txt";
    std::vector<std::string> arguments = {"arguments"};
    arguments.insert(arguments.end(), given.begin(), given.end());
    arguments.push_back(out);
    HANDLE child = StartThisProgram("SystemFilesChild.WritesItsArguments", arguments);
    ASSERT_NE(child, nullptr);
    WaitForSingleObject(child, INFINITE);
    CloseHandle(child);
    std::string expected;
    for (const std::string& argument : given) {
        expected += argument + "\n";
    }
    EXPECT_EQ(ReadFileBytes(out), TextBytes(expected));
}

// Another program that holds the target without sharing its deletion keeps it; the reason
// names that, not a permission.
TEST_F(SystemFilesTest, ATargetHeldByAnotherProgramIsKeptWithAReasonOfItsOwn) {
    const std::string target = folder + "/sound.ogg";
    ASSERT_TRUE(WriteFileBytes(target, kPrevious));
    for (const DWORD share :
         {DWORD{0}, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        SCOPED_TRACE(share);
        HANDLE held = CreateFileW(WidePath(target).c_str(), GENERIC_READ, share, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        ReplacementFile file;
        errno = 0;
        EXPECT_FALSE(BeginReplacement(target, file));
        EXPECT_EQ(FailureReasonText(errno), "in use by another program");
        if (share == 0) {
            errno = 0;
            EXPECT_EQ(OpenFileStream(target, "rb"), nullptr);
            EXPECT_EQ(FailureReasonText(errno), "in use by another program");
            errno = 0;
            EXPECT_EQ(OpenRegularFileForReading(target), nullptr);
            EXPECT_EQ(FailureReasonText(errno), "in use by another program");
        }
        CloseHandle(held);
        EXPECT_EQ(ReadFileBytes(target), kPrevious);
        EXPECT_EQ(ListFolder(folder), std::vector<std::string>{"sound.ogg"});
    }
    // Held only once the file is written: the rename fails, and the temporary goes.
    ReplacementFile file;
    ASSERT_TRUE(BeginReplacement(target, file));
    ASSERT_EQ(std::fwrite(kNew.data(), 1, kNew.size(), file.stream), kNew.size());
    HANDLE held = CreateFileW(WidePath(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    errno = 0;
    EXPECT_FALSE(FinishReplacement(file, true));
    EXPECT_EQ(FailureReasonText(errno), "in use by another program");
    CloseHandle(held);
    EXPECT_EQ(ReadFileBytes(target), kPrevious);
    EXPECT_EQ(ListFolder(folder), std::vector<std::string>{"sound.ogg"});

    // The program's own readers share it: the replacement goes ahead under them, and they
    // go on reading the old file.
    uint64_t size = 0;
    FILE* reader = OpenRegularFileForReading(target, &size);
    ASSERT_NE(reader, nullptr);
    const bool replaced = Replace(target, kNew);
    std::vector<char> old(size);
    EXPECT_EQ(std::fread(old.data(), 1, old.size(), reader), size);
    std::fclose(reader);
    EXPECT_EQ(Bytes(old.begin(), old.end()), kPrevious);
    if (replaced) {
        EXPECT_EQ(ReadFileBytes(target), kNew);
    } else {
        // Before Windows 10 a file open anywhere cannot be renamed over.
        EXPECT_EQ(ReadFileBytes(target), kPrevious);
    }
    EXPECT_EQ(ListFolder(folder), std::vector<std::string>{"sound.ogg"});
}

// The replaced file is no longer hidden, and is written while hidden.
TEST_F(SystemFilesTest, TheTemporaryIsHiddenAndTheReplacedFileIsNot) {
    const std::string target = folder + "/sound.ogg";
    ReplacementFile file;
    ASSERT_TRUE(BeginReplacement(target, file));
    const DWORD whileWritten = GetFileAttributesW(WidePath(file.temporaryPath).c_str());
    EXPECT_NE(whileWritten, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(whileWritten & FILE_ATTRIBUTE_HIDDEN, 0u);
    ASSERT_EQ(std::fwrite(kNew.data(), 1, kNew.size(), file.stream), kNew.size());
    ASSERT_TRUE(FinishReplacement(file, true));
    const DWORD replaced = GetFileAttributesW(WidePath(target).c_str());
    EXPECT_EQ(replaced & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(ListFolder(folder), std::vector<std::string>{"sound.ogg"});
}

// A name with a UTF-16 unit that pairs with none comes out of the listing as its WTF-8 bytes,
// and those reach the very file again.
TEST_F(SystemFilesTest, ANameWithALoneSurrogateRoundTripsThroughTheListing) {
    const std::wstring name = L"take \xD800 one.wav";
    HANDLE made = CreateFileW((WidePath(folder) + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, 0, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "this file system takes no such name (Wine's keeps names as UTF-8)";
    }
    DWORD written = 0;
    WriteFile(made, kPrevious.data(), static_cast<DWORD>(kPrevious.size()), &written, nullptr);
    CloseHandle(made);
    const std::string expected = "take \xED\xA0\x80 one.wav";
    ASSERT_EQ(ListedNames(folder), std::vector<std::string>{expected});
    const std::string path = folder + "/" + expected;
    EXPECT_EQ(FileSizeInBytes(path), kPrevious.size());
    EXPECT_EQ(ReadFileBytes(path), kPrevious);
    ASSERT_TRUE(Replace(path, kNew));
    EXPECT_EQ(ReadFileBytes(path), kNew);
}

// "/" and "\\" both part a path, "." and ".." go by name, and "C:snd" and "\\snd" are taken
// from the current folder of the drive.
TEST_F(SystemFilesTest, EverySpellingOfAPathNamesTheSameFile) {
    ASSERT_TRUE(CreateFolder(folder + "/sub/deeper"));
    const std::string file = folder + "/sub/deeper/take.wav";
    ASSERT_TRUE(WriteFileBytes(file, kPrevious));
    FileIdentity expected;
    ASSERT_TRUE(QueryFileIdentity(file, expected));

    std::string backslashed = folder;
    for (char& c : backslashed) {
        c = c == '/' ? '\\' : c;
    }
    ASSERT_GE(backslashed.size(), 3u);
    ASSERT_EQ(backslashed[1], ':');
    const std::string drive = backslashed.substr(0, 2);
    const std::string withinDrive = backslashed.substr(2);  // "\\users\\...\\vq-test-..."

    const std::string saved = CurrentFolder();
    ASSERT_FALSE(saved.empty());
    ASSERT_TRUE(SetCurrentDirectoryW(WidePath(folder + "/sub").c_str()));
    EXPECT_EQ(CurrentFolder(), backslashed + "\\sub");
    const std::string spellings[] = {
        backslashed + "\\sub\\deeper\\take.wav",
        folder + "/sub\\deeper/take.wav",
        backslashed + "\\sub\\.\\deeper\\..\\deeper\\take.wav",
        "deeper\\take.wav",
        "./deeper/take.wav",
        drive + "deeper\\take.wav",
        withinDrive + "\\sub\\deeper\\take.wav",
        "\\\\?\\" + backslashed + "\\sub\\deeper\\take.wav",
    };
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        FileIdentity found;
        EXPECT_TRUE(QueryFileIdentity(spelling, found));
        EXPECT_EQ(found.device, expected.device);
        EXPECT_EQ(found.inode, expected.inode);
        EXPECT_EQ(FileSizeInBytes(spelling), kPrevious.size());
        EXPECT_TRUE(PathEntryExists(spelling));
    }
    EXPECT_TRUE(IsFolderPath(drive + "deeper"));
    EXPECT_TRUE(Replace(drive + "deeper\\made.ogg", kNew));
    EXPECT_EQ(ReadFileBytes(folder + "/sub/deeper/made.ogg"), kNew);
    EXPECT_TRUE(SetCurrentDirectoryW(WideText(saved).c_str()));
}

// Every UTF-16 name has UTF-8 bytes that give it back; text that is no UTF-8 names nothing.
TEST(SystemWideTextTest, UnitsThatPairWithNoneComeBackAsTheyWere) {
    const struct {
        const char* name;
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {"a pair", L"\xD83C\xDFB5", "\xF0\x9F\x8E\xB5"},
        {"a lone first half",
         L"a\xD800"
         L"b",
         "a\xED\xA0\x80"
         "b"},
        {"a lone second half", L"\xDC00", "\xED\xB0\x80"},
        {"two first halves", L"\xD800\xD800", "\xED\xA0\x80\xED\xA0\x80"},
        {"halves the wrong way round", L"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},
        {"a first half at the end", L"x\xDBFF", "x\xED\xAF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8FromWide(c.wide), c.utf8);
        std::wstring back;
        ASSERT_TRUE(WideFromUtf8(c.utf8, back));
        EXPECT_EQ(back, c.wide);
    }
    // A pair spelled as two halves would be a second spelling of one character.
    const char* const refused[] = {"\xED\xA0\xBC\xED\xBE\xB5", "\xFF", "\xC0\x80", "\xE2\x82",
                                   "\xF4\x90\x80\x80"};
    for (const char* text : refused) {
        std::wstring wide = L"kept";
        EXPECT_FALSE(WideFromUtf8(text, wide));
        EXPECT_EQ(wide, L"kept");
    }
}

// The prefixed path the wide calls get: resolved by name, every name kept as spelled.
TEST(SystemWideTextTest, PathsGetThePrefixAndKeepTheirNames) {
    const std::string current = CurrentFolder();
    ASSERT_FALSE(current.empty());
    const struct {
        const char* path;
        std::string expected;
    } cases[] = {
        {"C:\\a\\..\\b\\.\\c", "\\\\?\\C:\\b\\c"},
        {"C:/a/b/", "\\\\?\\C:\\a\\b"},
        {"C:\\", "\\\\?\\C:\\"},
        {"C:\\a\\..\\..\\..", "\\\\?\\C:\\"},
        {"C:\\snd\\CON", "\\\\?\\C:\\snd\\CON"},
        {"C:\\snd\\take. ", "\\\\?\\C:\\snd\\take. "},
        {"\\\\server\\share\\x\\..\\..\\y", "\\\\?\\UNC\\server\\share\\y"},
        {"\\\\?\\C:\\as\\..\\given", "\\\\?\\C:\\as\\..\\given"},
        {"NUL", "\\\\?\\" + current + "\\NUL"},
        {"sub/../take.wav", "\\\\?\\" + current + "\\take.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::wstring wide;
        ASSERT_TRUE(WidePathFromUtf8(c.path, wide));
        EXPECT_EQ(Utf8FromWide(wide), c.expected);
    }
}

TEST_F(SystemFilesTest, FoldersIgnoreNameCaseAndSettingsLiveInTheRoamingFolder) {
    EXPECT_TRUE(FolderIgnoresNameCase(folder));
    EXPECT_FALSE(FolderIgnoresNameCase(folder + "/missing"));
    const std::string settings = UserSettingsFolder("velmorandquist");
    EXPECT_TRUE(IsAbsolutePath(settings));
    EXPECT_EQ(PathFileName(settings), "Velmorandquist");
}

#endif

}  // namespace
