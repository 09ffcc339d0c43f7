#include "platform/shared_library.h"

#include "platform/win32/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1
#include <windows.h>

namespace {

// The loader's words for why, one line, without the full stop and line end it ends with.
std::string LoaderReason(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = length > 0 ? Utf8FromWide(std::wstring_view(text, length)) : "";
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason.empty() ? "error " + std::to_string(code) : reason;
}

}  // namespace

// A DLL's symbols are always its own on Windows: nothing like RTLD_LOCAL to ask for.
void* LoadSharedLibrary(const char* name, std::string& failure) {
    std::wstring wide;
    if (!WideFromUtf8(name, wide)) {
        failure = "cannot load " + std::string(name) + ": the name is not UTF-8";
        return nullptr;
    }
    // Only the program's own folder and the system's: never the current folder nor PATH,
    // where anyone could have put a DLL of that name for the program to run.
    HMODULE library = LoadLibraryExW(
        wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    if (library != nullptr) {
        return reinterpret_cast<void*>(library);
    }
    failure = "cannot load " + std::string(name) + ": " + LoaderReason(GetLastError());
    return nullptr;
}

void* FindLibrarySymbol(void* library, const char* symbol, std::string& missing) {
    void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol));
    if (address == nullptr && missing.empty()) {
        missing = symbol;
    }
    return address;
}

// Names as the libraries' own Windows builds call themselves. The program links soxr and has
// its own sound output on Windows, so none of these is loaded there today.
const char* SharedLibraryName(LoadedLibrary library) {
    switch (library) {
        case LoadedLibrary::Sdl2:
            return "SDL2.dll";
        case LoadedLibrary::Alsa:
            break;
        case LoadedLibrary::Soxr:
            return "soxr.dll";
    }
    // No ALSA on Windows: a name no DLL has, so that a load fails with the loader's reason.
    return "libasound-2.dll";
}
