// velmorandquist: the drop window on the real backends, Qt for the window and SDL2 for the
// sound. velmorandquist [--jobs N] [PATH]; --help says it all.

#include "app/command_line.h"
#include "app/drop_window.h"
#include "batch/parallel_job.h"
#include "platform/module_info.h"
#include "platform/qt/qt_dialog.h"
#include "platform/sdl/sdl_sound.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int ExitInformed = 0;
constexpr int ExitUsage = 2;

// A drop from a file manager names the whole path; a relative one given here is taken from
// where the program started, so that the rows and the Play buttons find it.
std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') {
        return path;
    }
    char* cwd = getcwd(nullptr, 0);  // sized by the C library, however long
    if (cwd == nullptr) {
        return path;
    }
    const std::string folder(cwd);
    std::free(cwd);
    return folder + (folder.back() == '/' ? "" : "/") + path;
}

}  // namespace

int main(int argc, char** argv) {
    const WindowCommandLine line =
        ParseWindowCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    switch (line.command) {
    case WindowCommand::Help:
        std::fputs(WindowHelpText, stdout);
        return ExitInformed;
    case WindowCommand::Version:
        std::printf("%s\n", WindowVersionText().c_str());
        return ExitInformed;
    case WindowCommand::Usage:
        std::fprintf(stderr, "velmorandquist: %s\nTry 'velmorandquist --help'.\n",
                     line.problem.c_str());
        return ExitUsage;
    case WindowCommand::Run:
        break;
    }
    AppInstance instance;
    instance.dialogBackend = &QtDialogBackend();
    instance.soundBackend = &SdlSoundBackend();
    instance.executableFolder = GetExecutableFolder();
    instance.jobs = line.jobs > 0 ? line.jobs : AvailableCpuCount();
    instance.startPath = AbsolutePath(line.path);
    return RunDropWindow(instance);
}
