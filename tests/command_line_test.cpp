// The window's command line: what it reads, what --help, --version and a bad option print
// without a window, and the real program under an Xvfb of the test's own converting the PATH
// it was started with, as a file manager's "Open with" starts it.

#include "app/command_line.h"
#include "tests/support/cli_program.h"
#include "tests/support/wav_fixture.h"
#include "tests/support/xvfb_session.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

std::filesystem::path BuiltWindowProgram() {
    return fixture::BuiltProgramFolder() + "/velmorandquist";
}

struct ParseCase {
    std::vector<std::string> arguments;
    WindowCommand command;
    int jobs;
    std::string path;
};

TEST(CommandLineTest, ReadsJobsPathHelpAndVersionAndRefusesTheRest) {
    const ParseCase cases[] = {
        {{}, WindowCommand::Run, 0, ""},
        {{"/snd"}, WindowCommand::Run, 0, "/snd"},
        {{"--jobs", "3", "snd"}, WindowCommand::Run, 3, "snd"},
        {{"snd", "--jobs=1024"}, WindowCommand::Run, 1024, "snd"},
        {{"--", "-takes"}, WindowCommand::Run, 0, "-takes"},
        {{"-"}, WindowCommand::Run, 0, "-"},
        {{"--help", "--bogus"}, WindowCommand::Help, 0, ""},
        {{"-h"}, WindowCommand::Help, 0, ""},
        {{"--version"}, WindowCommand::Version, 0, ""},
        {{"--jobs", "0"}, WindowCommand::Usage, 0, ""},
        {{"--jobs", "1025"}, WindowCommand::Usage, 0, ""},
        {{"--jobs=+4"}, WindowCommand::Usage, 0, ""},
        {{"--jobs"}, WindowCommand::Usage, 0, ""},
        {{"--bogus"}, WindowCommand::Usage, 0, ""},
        {{"a.wav", "b.wav"}, WindowCommand::Usage, 0, ""},
    };
    for (const ParseCase& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) {
            shown += " [" + argument + "]";
        }
        SCOPED_TRACE(shown);
        const WindowCommandLine line = ParseWindowCommandLine(c.arguments);
        EXPECT_EQ(line.command, c.command);
        EXPECT_EQ(line.problem.empty(), c.command != WindowCommand::Usage) << line.problem;
        if (c.command == WindowCommand::Run) {
            EXPECT_EQ(line.jobs, c.jobs);
            EXPECT_EQ(line.path, c.path);
        }
    }
}

TEST(CommandLineTest, ARelativePathIsTakenFromTheWorkingFolder) {
    const std::string folder = std::filesystem::current_path().string();
    EXPECT_EQ(AbsolutePath("snd/a b.wav"), folder + "/snd/a b.wav");
    EXPECT_EQ(AbsolutePath("/snd"), "/snd");
    EXPECT_EQ(AbsolutePath(""), "");
}

class ProgramCommandLineTest : public testing::Test {
protected:
    void SetUp() override {
        root = fixture::MakeTempFolder();
        ASSERT_FALSE(root.empty());
        program = root + "/velmorandquist";
        // In a folder of its own, so that its settings stay there.
        ASSERT_TRUE(std::filesystem::exists(BuiltWindowProgram())) << BuiltWindowProgram();
        std::filesystem::copy_file(BuiltWindowProgram(), program);
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    }
    void TearDown() override { fixture::RemoveFolder(root); }

    std::string root, program;
};

// No display at all: a program that tried to open its window would fail, not exit 0 or 2.
TEST_F(ProgramCommandLineTest, HelpVersionAndBadOptionsExitWithoutAWindow) {
    const std::vector<std::string> noDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=",
                                                "QT_QPA_PLATFORM=xcb"};
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string output;
    };
    const Case cases[] = {
        {{"--help"}, 0, WindowHelpText},
        {{"--version"}, 0, WindowVersionText() + "\n"},
        {{"--jobs", "0", "snd"}, 2, ""},
        {{"--no-such-option"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ChildProcess child;
        ASSERT_TRUE(StartChild(argv, noDisplay, child));
        const ChildResult result = FinishChild(child, 10000);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.output, c.output);
    }
    // The program's own version numbers, as its window's label shows them.
    EXPECT_EQ(WindowVersionText().rfind("velmorandquist ", 0), 0u);
}

TEST_F(ProgramCommandLineTest, APathGivenIsConvertedOnceTheWindowIsUp) {
    XvfbServer server;
    std::string error;
    ASSERT_TRUE(StartXvfb(server, error)) << error;
    const std::string sounds = root + "/open with";
    ASSERT_EQ(mkdir(sounds.c_str(), 0755), 0);
    const std::vector<std::string> names = {"a", "b", "c"};
    for (const std::string& name : names) {
        ASSERT_TRUE(fixture::WriteFileBytes(sounds + "/" + name + ".wav",
                                            fixture::MakeSmallWav(2, 16, 44100)));
    }
    std::vector<std::string> environment = XvfbEnvironment(server);
    environment.push_back("SDL_AUDIODRIVER=dummy");  // no "Error: Streaming" box in the way
    struct Run {
        std::vector<std::string> arguments;
        std::string converted;
    };
    // A folder on the default workers, and one file, as a file manager's %f names it.
    const Run runs[] = {{{sounds}, "a"}, {{"--jobs", "1", sounds + "/b.wav"}, "b"}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.converted);
        for (const std::string& name : names) {
            std::filesystem::remove(sounds + "/" + name + ".ogg");
        }
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());
        ChildProcess window;
        ASSERT_TRUE(StartChild(argv, environment, window));
        const std::string ogg = sounds + "/" + run.converted + ".ogg";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fixture::IsOggFile(ogg) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(fixture::IsOggFile(ogg));
        // The "Completed." notice now waits for the user; the program is ended from outside.
        kill(window.pid, SIGTERM);
        FinishChild(window, 5000);
    }
    // A single file given converts only itself.
    EXPECT_FALSE(fixture::FileExists(sounds + "/a.ogg"));
    StopXvfb(server);
}

}  // namespace
