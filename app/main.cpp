// velmorandquist: the drop window on the real backends, Qt for the window and SDL2 for the
// sound. Takes no arguments.

#include "app/drop_window.h"
#include "platform/module_info.h"
#include "platform/qt/qt_dialog.h"
#include "platform/sdl/sdl_sound.h"

int main() {
    AppInstance instance;
    instance.dialogBackend = &QtDialogBackend();
    instance.soundBackend = &SdlSoundBackend();
    instance.executableFolder = GetExecutableFolder();
    return RunDropWindow(instance);
}
