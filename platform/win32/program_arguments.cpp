#include "platform/program_arguments.h"

#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

#include <shellapi.h>

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    // main's argv went through the ANSI code page, which loses every character it lacks; the
    // wide command line has each name whole.
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> converted;
    if (arguments == nullptr) {
        return converted;
    }
    for (int i = 1; i < count; ++i) {
        converted.push_back(Utf8FromWide(arguments[i]));
    }
    LocalFree(arguments);
    return converted;
}
