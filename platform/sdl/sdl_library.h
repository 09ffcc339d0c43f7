// SDL2, loaded when the sound output first opens instead of linked: the library and the dozens
// it brings (X11, Wayland, PulseAudio, ALSA, codecs) would otherwise be mapped and relocated at
// every start, a conversion's among them, which never plays a sound.
#pragma once

#include <SDL.h>

#include <string>

// The functions the sound backend calls, and nothing more.
struct SdlFunctions {
    decltype(&SDL_SetHint) setHint = nullptr;
    decltype(&SDL_InitSubSystem) initSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) quitSubSystem = nullptr;
    decltype(&SDL_OpenAudioDevice) openAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice = nullptr;
    decltype(&SDL_GetError) getError = nullptr;
};

// Loads the library on the first call and keeps it for the rest of the process; every call
// after that gives the same answer. nullptr, with the reason in failure, when it cannot be
// loaded or lacks one of the functions.
const SdlFunctions* LoadSdlLibrary(std::string& failure);
