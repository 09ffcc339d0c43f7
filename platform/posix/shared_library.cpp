#include "platform/shared_library.h"

#include <dlfcn.h>

void* LoadSharedLibrary(const char* name, std::string& failure) {
    // Local: none of its symbols, nor those of the libraries it brings, may stand in for ours.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) {
        return library;
    }
    // The loader's own words, without the name in front when it starts with it: ours does.
    const char* error = dlerror();
    std::string why = error != nullptr ? error : "not found";
    const std::string prefix = std::string(name) + ": ";
    if (why.compare(0, prefix.size(), prefix) == 0) {
        why.erase(0, prefix.size());
    }
    failure = "cannot load " + std::string(name) + ": " + why;
    return nullptr;
}

void* FindLibrarySymbol(void* library, const char* symbol, std::string& missing) {
    void* address = dlsym(library, symbol);
    if (address == nullptr && missing.empty()) {
        missing = symbol;
    }
    return address;
}

const char* SharedLibraryName(LoadedLibrary library) {
    switch (library) {
        case LoadedLibrary::Sdl2:
            return "libSDL2-2.0.so.0";
        case LoadedLibrary::Alsa:
            return "libasound.so.2";
        case LoadedLibrary::Soxr:
            break;
    }
    return "libsoxr.so.0";
}
