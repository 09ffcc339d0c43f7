/*
 * Converts test strings between UTF-8 and the wide text of the Windows calls, and builds paths,
 * command lines and exit statuses in the form the process helpers need.
 */
#include "tests/support/win32/system_text.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace fixture {

std::wstring WideText(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    // The first call only measures. With an explicit length the size counts no terminator; a
    // length of zero would be an error, hence the early return above.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string Utf8Text(const std::wstring& wide) {
    if (wide.empty()) {
        return std::string();
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
    return text;
}

std::wstring WidePath(const std::string& path) {
    std::wstring wide = WideText(path);
    for (wchar_t& unit : wide) {
        if (unit == L'/') {
            unit = L'\\';
        }
    }
    // A "\\?\" path is taken literally, so the slashes are turned before this test: "C:/t/a.wav"
    // becomes "\\?\C:\t\a.wav". Relative paths stay without the prefix.
    const bool drive = wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\';
    if (drive) {
        return L"\\\\?\\" + wide;
    }
    return wide;
}

std::wstring CommandLineOf(const std::vector<std::string>& arguments) {
    std::wstring line;
    for (const std::string& argument : arguments) {
        const std::wstring wide = WideText(argument);
        if (!line.empty()) {
            line += L' ';
        }
        if (!wide.empty() && wide.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line += wide;
            continue;
        }
        // Backslashes count only before a quote: there each one is doubled.
        line += L'"';
        size_t backslashes = 0;
        for (const wchar_t unit : wide) {
            if (unit == L'\\') {
                ++backslashes;
                continue;
            }
            if (unit == L'"') {
                // One backslash before a quote becomes three: two stand for the backslash, the
                // third escapes the quote.
                line.append(backslashes * 2 + 1, L'\\');
            } else {
                line.append(backslashes, L'\\');
            }
            backslashes = 0;
            line += unit;
        }
        line.append(backslashes * 2, L'\\');
        line += L'"';
    }
    return line;
}

// 3 stays 3, while 0xC0000005, an access violation, gives -1.
int ExitStatusOf(unsigned long code) { return code >= 0xC0000000UL ? -1 : static_cast<int>(code); }

}  // namespace fixture
