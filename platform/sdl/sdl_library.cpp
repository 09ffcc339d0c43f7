#include "platform/sdl/sdl_library.h"

#include <dlfcn.h>

namespace {

// ALSA's library, which SDL's ALSA driver uses, whether SDL links it or loads it itself.
constexpr const char* alsaLibraryName = "libasound.so.2";

struct LoadedSdl {
    SdlFunctions functions;
    bool loaded = false;
    std::string failure;
};

// What the loader said, without the library's name in front: the caller names it.
std::string LoaderError(const char* name) {
    const char* error = dlerror();
    if (error == nullptr) {
        return "not found";
    }
    std::string text = error;
    const std::string prefix = std::string(name) + ": ";
    if (text.compare(0, prefix.size(), prefix) == 0) {
        text.erase(0, prefix.size());
    }
    return text;
}

template <typename Function>
void Resolve(void* library, const char* symbol, Function& function, std::string& missing) {
    function = reinterpret_cast<Function>(dlsym(library, symbol));
    if (function == nullptr && missing.empty()) {
        missing = symbol;
    }
}

// ALSA prints its own lines to stderr for every step of an open that fails ("ALSA lib
// confmisc.c:855:(parse_card) cannot find card '0'", eight of them on a machine without a
// card); SDL then reports the failure in one sentence of its own, which the program shows.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                  const char* format, ...);
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
    void* alsa = dlopen(alsaLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) {
        return;  // SDL cannot use ALSA here either
    }
    auto setHandler =
        reinterpret_cast<int (*)(AlsaErrorHandler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler != nullptr) {
        setHandler(IgnoreAlsaError);
    }
    // Kept loaded: the handler must stay in place for as long as SDL may call ALSA.
}

LoadedSdl Load() {
    LoadedSdl result;
    // Local: none of its symbols, nor those of the libraries it brings, may stand in for ours.
    void* library = dlopen(SdlLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        result.failure = std::string("cannot load ") + SdlLibraryName + ": " +
                         LoaderError(SdlLibraryName);
        return result;
    }
    SdlFunctions& f = result.functions;
    std::string missing;
    Resolve(library, "SDL_SetHint", f.setHint, missing);
    Resolve(library, "SDL_InitSubSystem", f.initSubSystem, missing);
    Resolve(library, "SDL_QuitSubSystem", f.quitSubSystem, missing);
    Resolve(library, "SDL_OpenAudioDevice", f.openAudioDevice, missing);
    Resolve(library, "SDL_PauseAudioDevice", f.pauseAudioDevice, missing);
    Resolve(library, "SDL_CloseAudioDevice", f.closeAudioDevice, missing);
    Resolve(library, "SDL_GetError", f.getError, missing);
    if (!missing.empty()) {
        // Never unloaded: a library that has run its initialisers may have started threads.
        result.failure = std::string(SdlLibraryName) + " lacks " + missing;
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
