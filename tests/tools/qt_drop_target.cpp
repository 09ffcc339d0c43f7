// A drop target for tests: "DLG_DROP" on the Qt backend, shown on whatever display the
// environment names, reporting on stdout every drop that reaches its procedure.
//
//   qt_drop_target --title TEXT [--refuse] [--timeout-ms N]
//
// The window takes the title TEXT and accepts dropped files unless --refuse. Stdout gets
// "ready" once the window shows, then per drop "drop COUNT" and one "path HEX" line per item,
// the path's bytes in hex so that any name comes through intact. The window ends when stdin
// reaches its end or reads a line "quit". Exit status: 0 ended so, 2 bad arguments or no
// window, 3 still open after the time-out.

#include "platform/dialog.h"
#include "platform/qt/qt_dialog.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int DefaultTimeoutMs = 30000;
constexpr int ExitTimedOut = 3;

struct TargetOptions {
    std::string title;
    bool accept = true;
    int timeoutMs = DefaultTimeoutMs;
};

TargetOptions options;
std::string stdinLine;

void PrintDrop(const std::vector<std::string>& paths) {
    static const char hex[] = "0123456789abcdef";
    std::printf("drop %zu\n", paths.size());
    for (const std::string& path : paths) {
        std::string encoded;
        for (unsigned char c : path) {
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
        std::printf("path %s\n", encoded.c_str());
    }
    std::fflush(stdout);
}

// Ends the window once the input is over; drops already handed on are printed first.
void ReadStdin(DialogWindow* dialog) {
    char chunk[256];
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got > 0) {
        stdinLine.append(chunk, static_cast<size_t>(got));
        if (stdinLine.find("quit\n") == std::string::npos) {
            return;
        }
    }
    QCoreApplication::sendPostedEvents();
    EndModalDialog(dialog, 0);
}

void WatchStdin(DialogWindow* dialog) {
    QWidget* window = QtDialogWidget(dialog);
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [dialog, notifier] {
        ReadStdin(dialog);
        if (IsDialogEnded(dialog)) {
            notifier->setEnabled(false);
        }
    });
    QTimer::singleShot(options.timeoutMs, window,
                       [dialog] { EndModalDialog(dialog, ExitTimedOut); });
}

bool TargetProc(DialogWindow* dialog, const DialogEvent& event) {
    switch (event.message) {
    case DialogMessage::Init:
        SetDialogTitle(dialog, options.title);
        AcceptDroppedFiles(dialog, options.accept);
        WatchStdin(dialog);
        // From the loop, once the window is on the screen.
        QTimer::singleShot(0, QtDialogWidget(dialog), [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
        return true;
    case DialogMessage::DropFiles:
        PrintDrop(event.droppedPaths);
        return true;
    case DialogMessage::Command:
        return true;  // Esc or the close box would end a run that the test still drives
    default:
        return false;
    }
}

bool ParseTargetOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--refuse") {
            options.accept = false;
        } else if (option == "--title" && i + 1 < argc) {
            options.title = argv[++i];
        } else if (option == "--timeout-ms" && i + 1 < argc) {
            options.timeoutMs = std::atoi(argv[++i]);
        } else {
            return false;
        }
    }
    return !options.title.empty() && options.timeoutMs > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!ParseTargetOptions(argc, argv)) {
        std::fprintf(stderr, "usage: %s --title TEXT [--refuse] [--timeout-ms N]\n", argv[0]);
        return 2;
    }
    const DialogTemplate* dropTemplate = FindDialogTemplate(DropDialogName);
    if (dropTemplate == nullptr) {
        return 2;
    }
    const int result = RunModalDialog(QtDialogBackend(), *dropTemplate, nullptr, TargetProc, 0);
    return result < 0 ? 2 : result;
}
