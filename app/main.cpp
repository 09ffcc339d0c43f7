// velmorandquist: the drop window on the real backends, Qt for the window and SDL2 for the
// sound. velmorandquist [--jobs N] [PATH]; --help says it all.

#include "app/command_line.h"
#include "app/drop_window.h"
#include "batch/parallel_job.h"
#include "platform/module_info.h"
#include "platform/qt/qt_dialog.h"
#include "platform/sdl/sdl_sound.h"


#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int ExitInformed = 0;
constexpr int ExitUsage = 2;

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
