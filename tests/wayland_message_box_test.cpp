// The window's message boxes under a Wayland compositor of the test's own (weston on its
// headless backend): each has a title bar with its caption, as on X11, so that it can be read
// and moved. Qt draws the bar itself there, and only for some kinds of window.

#include "platform/dialog.h"
#include "platform/qt/qt_dialog.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr const char* SocketName = "vq-test-wayland";

// weston on its headless backend, its socket in a runtime folder of the test's own. Qt ends
// the process when its compositor goes away, and tearing Qt down first leaves its Wayland
// plugin's leaks behind, so a shell stops weston and removes the folder once this process is
// gone.
bool StartCompositor(std::string& error) {
    const std::string runtime = fixture::MakeTempFolder();
    if (runtime.empty() || chmod(runtime.c_str(), 0700) != 0) {
        error = "cannot make a runtime folder";
        return false;
    }
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string parent = std::to_string(getpid());
    const std::vector<std::string> arguments = {
        "sh",
        "-c",
        "weston --backend=headless-backend.so --socket=\"$1\" --width=1024 --height=768 "
        "--use-pixman --idle-time=0 & compositor=$!; "
        "while kill -0 \"$2\" 2>/dev/null; do sleep 0.2; done; "
        "kill $compositor; wait $compositor; rm -rf \"$XDG_RUNTIME_DIR\"",
        "sh",
        SocketName,
        parent,
    };
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t shell = -1;
    const int spawned = posix_spawnp(&shell, "sh", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = "cannot start the shell that runs weston";
        return false;
    }
    const std::string socket = runtime + "/" + SocketName;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    struct stat info;
    while (stat(socket.c_str(), &info) != 0) {
        if (std::chrono::steady_clock::now() > deadline || waitpid(shell, nullptr, WNOHANG) != 0) {
            error = "weston made no socket (scripts/install_deps.sh test installs it)";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    setenv("WAYLAND_DISPLAY", SocketName, 1);
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    return true;
}

struct BoxCase {
    const char* text;
    const char* caption;
    MessageButtons buttons;
    MessageIcon icon;
};

const BoxCase boxCases[] = {
    {"Completed.", "wav -> ogg", MessageButtons::Ok, MessageIcon::Information},
    {"/home/me/snd/a.ogg", "Overwrite?", MessageButtons::YesNoCancel, MessageIcon::Question},
    {"Error: Streaming", "ERROR", MessageButtons::Ok, MessageIcon::Warning},
};

struct SeenBox {
    std::string title;
    int titleBarHeight = 0;  // the top frame margin Qt's decoration takes
};

std::vector<SeenBox> seen;
int ownTitleBarHeight = 0;

// Each box as it comes up: once its decoration is there (or a while has passed without one),
// its title and title bar are noted and it is answered with its escape button.
void WatchBoxes() {
    static std::chrono::steady_clock::time_point firstSeen;
    static QMessageBox* current = nullptr;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || box->windowHandle() == nullptr) {
        return;
    }
    if (box != current) {
        current = box;
        firstSeen = std::chrono::steady_clock::now();
    }
    const int top = box->windowHandle()->frameMargins().top();
    if (top == 0 && std::chrono::steady_clock::now() - firstSeen < std::chrono::seconds(3)) {
        return;
    }
    seen.push_back({box->windowTitle().toStdString(), top});
    current = nullptr;
    if (QAbstractButton* button = box->escapeButton()) {
        button->click();
    } else {
        box->reject();
    }
}

bool ShowBoxesProc(DialogWindow* dialog, const DialogEvent& event) {
    if (event.message != DialogMessage::Init) {
        return false;
    }
    QTimer::singleShot(0, [dialog] {
        // The window's own bar first, as the yardstick.
        for (int i = 0; i < 150 && ownTitleBarHeight == 0; ++i) {
            QApplication::processEvents();
            if (QWindow* window = QtDialogWidget(dialog)->windowHandle()) {
                ownTitleBarHeight = window->frameMargins().top();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        auto* watcher = new QTimer(QtDialogWidget(dialog));
        QObject::connect(watcher, &QTimer::timeout, WatchBoxes);
        watcher->start(20);
        for (const BoxCase& box : boxCases) {
            ShowMessageBox(dialog, box.text, box.caption, box.buttons, box.icon);
        }
        EndModalDialog(dialog, 0);
    });
    return true;
}

TEST(WaylandMessageBoxTest, EveryBoxHasItsTitleBarWithItsCaption) {
    std::string error;
    ASSERT_TRUE(StartCompositor(error)) << error;
    ASSERT_TRUE(EnsureQtApplication());
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "wayland");

    const DialogTemplate* drop = FindDialogTemplate(DropDialogName);
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(RunModalDialog(QtDialogBackend(), *drop, nullptr, ShowBoxesProc, 0), 0);

    EXPECT_GT(ownTitleBarHeight, 0) << "the window itself has no title bar";
    ASSERT_EQ(seen.size(), std::size(boxCases));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(boxCases[i].caption);
        EXPECT_EQ(seen[i].title, boxCases[i].caption);
        EXPECT_EQ(seen[i].titleBarHeight, ownTitleBarHeight);
    }
}

}  // namespace
