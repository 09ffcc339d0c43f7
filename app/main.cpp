// velmorandquist: the drop window on the real backends, Qt for the window and SDL2 for the
// sound. velmorandquist [--jobs N] [PATH...]; --help says it all.

#include "app/command_line.h"
#include "app/drop_window.h"
#include "platform/cpu_count.h"
#include "platform/file_system.h"
#include "platform/module_info.h"
#include "platform/program_arguments.h"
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
    const WindowCommandLine line = ParseWindowCommandLine(ProgramArguments(argc, argv));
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
    // Qt itself would abort with advice to reinstall; the user needs to know what is missing.
    const std::string missing = QtMissingDisplay();
    if (!missing.empty()) {
        std::fprintf(stderr,
                     "velmorandquist: no display to open the window on: %s. In a terminal, "
                     "velmorandquist-cli converts without one.\n",
                     missing.c_str());
        return ExitUsage;
    }
    AppInstance instance;
    instance.dialogBackend = &QtDialogBackend();
    instance.soundBackend = &SdlSoundBackend();
    instance.executableFolder = GetExecutableFolder();
    instance.jobs = line.jobs > 0 ? line.jobs : AvailableCpuCount();
    for (const std::string& path : line.paths) {
        if (!path.empty()) {  // names nothing, as a file manager never gives it
            instance.startPaths.push_back(WithoutTrailingSeparators(AbsolutePath(path)));
        }
    }
    return RunDropWindow(instance);
}
