// Libraries loaded when a run first needs them instead of linked: a run that never needs one
// never maps it, nor the libraries it brings, nor runs their initialisers. A conversion by the
// terminal front end starts with the Vorbis libraries alone; the sound output and the
// listening modes' resampler load theirs when they start.
#pragma once

#include <string>

// The libraries that are loaded, by what they are; SharedLibraryName gives the name the
// system's loader knows each by.
enum class LoadedLibrary { Sdl2, Alsa, Soxr };
const char* SharedLibraryName(LoadedLibrary library);

// Loads the library, named as the loader looks it up, for the rest of the process (a library
// that has run its initialisers may have started threads, so none is ever unloaded), its
// symbols kept to itself. nullptr when it cannot, with "cannot load NAME: why" in failure.
void* LoadSharedLibrary(const char* name, std::string& failure);

// The address of symbol in library; nullptr when the library lacks it, and then missing, if
// still empty, takes the symbol's name.
void* FindLibrarySymbol(void* library, const char* symbol, std::string& missing);

// The same, as the function it is declared as (decltype of the library's own declaration, so
// that a changed signature fails to compile rather than to run).
template <typename Function>
void ResolveLibraryFunction(void* library, const char* symbol, Function& function,
                            std::string& missing) {
    function = reinterpret_cast<Function>(FindLibrarySymbol(library, symbol, missing));
}
