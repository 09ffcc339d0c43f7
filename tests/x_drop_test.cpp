// Real drops from another X client onto "DLG_DROP" on the Qt backend, under an Xvfb server of
// the test's own: the path reaches the procedure byte for byte, and a window that refuses
// drops refuses them at the protocol, so that the source drops nothing.

#include "tests/support/wav_fixture.h"
#include "tests/support/x/xvfb_session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int TargetTimeoutMs = 30000;
constexpr int ReadyTimeoutMs = 15000;

// The drops that qt_drop_target printed, each as its list of paths.
std::vector<std::vector<std::string>> ParseDrops(const std::string& output) {
    std::vector<std::vector<std::string>> drops;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("drop ", 0) == 0) {
            drops.emplace_back();
        } else if (line.rfind("path ", 0) == 0 && !drops.empty()) {
            std::string path;
            for (size_t i = 5; i + 1 < line.size(); i += 2) {
                path += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
            }
            drops.back().push_back(path);
        }
    }
    return drops;
}

// What one target window saw of one drag.
struct DropRun {
    DropOutcome outcome;
    bool targetReady = false;
    ChildResult target;
    std::vector<std::vector<std::string>> drops;
};

class XDropTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        started = StartXvfb(server, startError);
        char pattern[] = "/tmp/vq_xdrop_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    static void TearDownTestSuite() {
        StopXvfb(server);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void SetUp() override { ASSERT_TRUE(started) << startError; }

    // Shows a target window titled for this test, drags path onto it and closes it again.
    static DropRun DragOntoTarget(const std::string& path, bool accept) {
        const std::string title = "vq drop target " + std::to_string(getpid()) + " " +
                                  std::to_string(++windowsShown);
        std::vector<std::string> command = {VQ_QT_DROP_TARGET, "--title", title, "--timeout-ms",
                                            std::to_string(TargetTimeoutMs)};
        if (!accept) {
            command.push_back("--refuse");
        }
        DropRun run;
        ChildProcess target;
        if (!StartChild(command, XvfbEnvironment(server), target)) {
            ADD_FAILURE() << "cannot start " << VQ_QT_DROP_TARGET;
            return run;
        }
        run.targetReady = WaitForChildLine(target, "ready", ReadyTimeoutMs);
        if (run.targetReady) {
            run.outcome = DropPathOnTitledWindow(server, title, path);
        }
        run.target = FinishChild(target, 5000);
        run.drops = ParseDrops(run.target.output);
        return run;
    }

    static std::string MakeFolder(const std::string& name) {
        const std::string path = folder + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        return path;
    }

    static std::string MakeFile(const std::string& name) {
        const std::string path = folder + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr) << path;
        if (file != nullptr) {
            std::fclose(file);
        }
        return path;
    }

    static inline XvfbServer server;
    static inline bool started = false;
    static inline std::string startError;
    static inline std::string folder;
    static inline int windowsShown = 0;
};

TEST_F(XDropTest, DroppedPathArrivesByteForByte) {
    // Names that a URI must escape: blanks, '%', '#', '?', ';', '&', a quote, non-ASCII
    // letters, and a line break, which would otherwise split the uri-list.
    const std::vector<std::string> paths = {
        MakeFolder("Grüße und Lieder #1 (50%)"),
        MakeFile("a&b;c?d=e 'quoted'.wav"),
        MakeFile("日本語の音.wav"),
        MakeFolder("line\nbreak"),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const DropRun run = DragOntoTarget(path, true);
        ASSERT_TRUE(run.targetReady) << run.target.output;
        EXPECT_EQ(run.outcome.verdict, DropVerdict::Accepted) << run.outcome.report;
        ASSERT_EQ(run.drops.size(), 1u) << run.target.output;
        EXPECT_EQ(run.drops[0], std::vector<std::string>{path});
        EXPECT_TRUE(run.target.exited);
        EXPECT_EQ(run.target.exitCode, 0);
    }
}

// A file name is bytes, not necessarily UTF-8.
TEST_F(XDropTest, NameThatIsNotUtf8ArrivesByteForByte) {
    const std::string path = MakeFile("latin1 \xE9t\xE9 \xFF.wav");
    const DropRun run = DragOntoTarget(path, true);
    ASSERT_TRUE(run.targetReady) << run.target.output;
    EXPECT_EQ(run.outcome.verdict, DropVerdict::Accepted) << run.outcome.report;
    ASSERT_EQ(run.drops.size(), 1u) << run.target.output;
    EXPECT_EQ(run.drops[0], std::vector<std::string>{path});
}

TEST_F(XDropTest, WindowThatRefusesDropsGetsNone) {
    const DropRun run = DragOntoTarget(MakeFolder("refused"), false);
    ASSERT_TRUE(run.targetReady) << run.target.output;
    EXPECT_EQ(run.outcome.verdict, DropVerdict::Refused) << run.outcome.report;
    EXPECT_TRUE(run.drops.empty()) << run.target.output;
    EXPECT_EQ(run.target.exitCode, 0);
}

TEST_F(XDropTest, SourceReportsAMissingWindowAsAnError) {
    const DropOutcome outcome =
        DropPathOnTitledWindow(server, "no window has this title", folder, 300);
    EXPECT_EQ(outcome.verdict, DropVerdict::Error);
    EXPECT_EQ(outcome.report, "error: no such window");
}

// The program a user starts, in a folder of its own so that its settings stay there: a folder
// dragged from another X client converts, and while the job is not over (its "Completed."
// notice waits for the user) the window refuses a second drop at the drag itself.
TEST_F(XDropTest, TheProgramConvertsAFolderDroppedOntoItsWindow) {
    const std::string bin = MakeFolder("program");
    const std::string program = bin + "/velmorandquist";
    std::filesystem::copy_file(VQ_PROGRAM, program);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((bin + "/data").c_str(), 0755), 0);
    const std::string sounds = MakeFolder("drop ドロップ");
    ASSERT_EQ(mkdir((sounds + "/sub").c_str(), 0755), 0);
    const std::vector<std::string> sources = {"a.wav", "sub/b c.wav"};
    for (const std::string& name : sources) {
        ASSERT_TRUE(fixture::WriteFileBytes(sounds + "/" + name,
                                            fixture::MakeSmallWav(2, 16, 44100)));
    }

    std::vector<std::string> environment = XvfbEnvironment(server);
    environment.push_back("SDL_AUDIODRIVER=dummy");  // no "Error: Streaming" box in the way
    ChildProcess window;
    ASSERT_TRUE(StartChild({program}, environment, window));
    const DropOutcome first = DropPathOnTitledWindow(server, "Velmorandquist", sounds);
    EXPECT_EQ(first.verdict, DropVerdict::Accepted) << first.report;

    auto converted = [&] {
        for (const std::string& name : sources) {
            std::string ogg = sounds + "/" + name.substr(0, name.size() - 4) + ".ogg";
            if (!fixture::IsOggFile(ogg)) {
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

    const DropOutcome second = DropPathOnTitledWindow(server, "Velmorandquist", sounds);
    EXPECT_EQ(second.verdict, DropVerdict::Refused) << second.report;

    kill(window.pid, SIGTERM);
    FinishChild(window, 5000);
}

}  // namespace
