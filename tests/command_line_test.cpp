// The window's command line: what it reads, what --help, --version and a bad option print
// without a window, and the real program under an Xvfb of the test's own converting the PATH
// it was started with, as a file manager's "Open with" starts it.

#include "app/command_line.h"
#include "platform/qt/qt_dialog.h"
#include "tests/support/cli_program.h"
#include "tests/support/wav_fixture.h"
#include "tests/support/x/xvfb_session.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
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
    std::vector<std::string> paths;
};

TEST(CommandLineTest, ReadsJobsPathHelpAndVersionAndRefusesTheRest) {
    const ParseCase cases[] = {
        {{}, WindowCommand::Run, 0, {}},
        {{"/snd"}, WindowCommand::Run, 0, {"/snd"}},
        {{"--jobs", "3", "snd"}, WindowCommand::Run, 3, {"snd"}},
        {{"snd", "--jobs=1024"}, WindowCommand::Run, 1024, {"snd"}},
        {{"--", "-takes"}, WindowCommand::Run, 0, {"-takes"}},
        {{"-"}, WindowCommand::Run, 0, {"-"}},
        // A file manager's %F: every file, in its order, options among them or not.
        {{"b.wav", "a.wav", "--jobs", "2", "c d.wav"}, WindowCommand::Run, 2,
         {"b.wav", "a.wav", "c d.wav"}},
        {{"a.wav", "--", "--help"}, WindowCommand::Run, 0, {"a.wav", "--help"}},
        {{"--help", "--bogus"}, WindowCommand::Help, 0, {}},
        {{"-h"}, WindowCommand::Help, 0, {}},
        {{"--version"}, WindowCommand::Version, 0, {}},
        {{"--jobs", "0"}, WindowCommand::Usage, 0, {}},
        {{"--jobs", "1025"}, WindowCommand::Usage, 0, {}},
        {{"--jobs=+4"}, WindowCommand::Usage, 0, {}},
        {{"--jobs"}, WindowCommand::Usage, 0, {}},
        {{"--bogus"}, WindowCommand::Usage, 0, {}},
        {{"a.wav", "--bogus"}, WindowCommand::Usage, 0, {}},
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
            EXPECT_EQ(line.paths, c.paths);
        }
    }
}

// What the environment names, and what Qt would try to open: one missing display is named,
// a platform that needs none is left to Qt.
TEST(CommandLineTest, AMissingDisplayIsNamedBeforeQtIsAsked) {
    struct Case {
        const char* display;
        const char* wayland;
        const char* platform;  // nullptr: not set
        std::string missing;
    } cases[] = {
        {nullptr, nullptr, nullptr, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"", "", "", "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {":0", nullptr, nullptr, ""},
        {nullptr, "wayland-0", nullptr, ""},
        {nullptr, "wayland-0", "xcb",
         "DISPLAY is not set, and QT_QPA_PLATFORM=xcb asks for no other"},
        {":0", nullptr, "wayland",
         "WAYLAND_DISPLAY is not set, and QT_QPA_PLATFORM=wayland asks for no other"},
        {nullptr, nullptr, "wayland;xcb", "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {":0", nullptr, "wayland;xcb", ""},
        {nullptr, nullptr, "offscreen", ""},
        {nullptr, nullptr, "vnc:size=800x600", ""},
    };
    const auto put = [](const char* name, const char* value) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    };
    const std::string platformBefore =
        std::getenv("QT_QPA_PLATFORM") != nullptr ? std::getenv("QT_QPA_PLATFORM") : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.display ? c.display : "-") + " " +
                     (c.wayland ? c.wayland : "-") + " " + (c.platform ? c.platform : "-"));
        put("DISPLAY", c.display);
        put("WAYLAND_DISPLAY", c.wayland);
        put("QT_QPA_PLATFORM", c.platform);
        EXPECT_EQ(QtMissingDisplay(), c.missing);
    }
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", platformBefore.c_str(), 1);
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

// No display at all: a program that tried to open its window would say so instead.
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
        {{"--jobs", "0", "snd"},
         2,
         "velmorandquist: --jobs takes a number from 1 to 1024, not 0\n"
         "Try 'velmorandquist --help'.\n"},
        {{"--no-such-option"},
         2,
         "velmorandquist: unknown option --no-such-option\nTry 'velmorandquist --help'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        // Stderr too, which tells a refused option from a window refused for want of a display.
        std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" 2>&1", program};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ChildProcess child;
        ASSERT_TRUE(StartChild(argv, noDisplay, child));
        const ChildResult result = FinishChild(child, 10000);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.output, c.output);
    }
    // The version, then the window's label with the same numbers: both programs print so.
    const std::string version = WindowVersionText();
    const size_t newline = version.find('\n');
    ASSERT_NE(newline, std::string::npos) << version;
    const std::string numbers = version.substr(std::string("velmorandquist ").size(),
                                               newline - std::string("velmorandquist ").size());
    EXPECT_EQ(version.rfind("velmorandquist ", 0), 0u) << version;
    EXPECT_EQ(version.substr(newline + 1).rfind("version." + numbers + " - ", 0), 0u) << version;
}

// The installed window started where there is no display: one line that names what is missing
// and the terminal front end, exit status 2, and nothing converted. Qt itself would abort.
TEST_F(ProgramCommandLineTest, WithoutADisplayOneLineSaysSoAndTheStatusIsTwo) {
    const std::string sound = root + "/a.wav";
    ASSERT_TRUE(fixture::WriteFileBytes(sound, fixture::MakeSmallWav(1, 16, 8000)));
    struct Case {
        std::vector<std::string> environment;  // for env(1): what is unset, what is set
        std::string missing;
    } cases[] = {
        {{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"},
         "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {{"-u", "DISPLAY", "WAYLAND_DISPLAY=wayland-9", "QT_QPA_PLATFORM=xcb"},
         "DISPLAY is not set, and QT_QPA_PLATFORM=xcb asks for no other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        // Stderr, where the line goes, read as the child's output.
        std::vector<std::string> argv = {"env"};
        argv.insert(argv.end(), c.environment.begin(), c.environment.end());
        for (const std::string& word : {std::string("sh"), std::string("-c"),
                                        std::string("exec \"$0\" \"$1\" 2>&1"), program, sound}) {
            argv.push_back(word);
        }
        ChildProcess child;
        ASSERT_TRUE(StartChild(argv, {}, child));
        const ChildResult result = FinishChild(child, 10000);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.output, "velmorandquist: no display to open the window on: " + c.missing +
                                     ". In a terminal, velmorandquist-cli converts without one.\n");
    }
    EXPECT_FALSE(fixture::FileExists(root + "/a.ogg"));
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
        std::vector<std::string> converted;
    };
    // A folder on the default workers; one file, as a file manager's %F names it; and three, a
    // relative one among them, in the one window.
    const Run runs[] = {
        {{sounds}, {"a", "b", "c"}},
        {{"--jobs", "1", sounds + "/b.wav"}, {"b"}},
        {{sounds + "/c.wav", "--jobs", "2", "open with/a.wav", sounds + "/b.wav"}, {"a", "b", "c"}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.arguments.back());
        for (const std::string& name : names) {
            std::filesystem::remove(sounds + "/" + name + ".ogg");
        }
        // From the folder above the sounds, for the relative one.
        std::vector<std::string> argv = {"env", "-C", root, program};
        argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());
        ChildProcess window;
        ASSERT_TRUE(StartChild(argv, environment, window));
        const auto converted = [&] {
            for (const std::string& name : run.converted) {
                if (!fixture::IsOggFile(sounds + "/" + name + ".ogg")) {
                    return false;
                }
            }
            return true;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!converted() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(converted());
        // The "Completed." notice now waits for the user; the program is ended from outside.
        kill(window.pid, SIGTERM);
        FinishChild(window, 5000);
        // What was not given is not converted.
        for (const std::string& name : names) {
            const bool given = std::find(run.converted.begin(), run.converted.end(), name) !=
                               run.converted.end();
            EXPECT_EQ(fixture::FileExists(sounds + "/" + name + ".ogg"), given) << name;
        }
    }
    StopXvfb(server);
}

}  // namespace
