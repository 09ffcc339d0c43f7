#include "platform/sdl/sdl_library.h"

#include "platform/shared_library.h"

namespace {

struct LoadedSdl {
    SdlFunctions functions;
    bool loaded = false;
    std::string failure;
};

// ALSA prints its own lines to stderr for every step of an open that fails ("ALSA lib
// confmisc.c:855:(parse_card) cannot find card '0'", eight of them on a machine without a
// card); SDL then reports the failure in one sentence of its own, which the program shows.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                  const char* format, ...);
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
    std::string unused;
    void* alsa = LoadSharedLibrary(SharedLibraryName(LoadedLibrary::Alsa), unused);
    if (alsa == nullptr) {
        return;  // SDL cannot use ALSA here either
    }
    int (*setHandler)(AlsaErrorHandler) = nullptr;
    ResolveLibraryFunction(alsa, "snd_lib_error_set_handler", setHandler, unused);
    if (setHandler != nullptr) {
        setHandler(IgnoreAlsaError);
    }
}

LoadedSdl Load() {
    LoadedSdl result;
    void* library = LoadSharedLibrary(SharedLibraryName(LoadedLibrary::Sdl2), result.failure);
    if (library == nullptr) {
        return result;
    }
    SdlFunctions& f = result.functions;
    std::string missing;
    ResolveLibraryFunction(library, "SDL_SetHint", f.setHint, missing);
    ResolveLibraryFunction(library, "SDL_InitSubSystem", f.initSubSystem, missing);
    ResolveLibraryFunction(library, "SDL_QuitSubSystem", f.quitSubSystem, missing);
    ResolveLibraryFunction(library, "SDL_OpenAudioDevice", f.openAudioDevice, missing);
    ResolveLibraryFunction(library, "SDL_PauseAudioDevice", f.pauseAudioDevice, missing);
    ResolveLibraryFunction(library, "SDL_CloseAudioDevice", f.closeAudioDevice, missing);
    ResolveLibraryFunction(library, "SDL_GetError", f.getError, missing);
    if (!missing.empty()) {
        result.failure = std::string(SharedLibraryName(LoadedLibrary::Sdl2)) + " lacks " + missing;
        return result;
    }
    SilenceAlsa();
    result.loaded = true;
    return result;
}

}  // namespace

const SdlFunctions* LoadSdlLibrary(std::string& failure) {
    // Initialised once, by whichever thread comes first; the others wait for it.
    static const LoadedSdl sdl = Load();
    if (!sdl.loaded) {
        failure = sdl.failure;
        return nullptr;
    }
    return &sdl.functions;
}
