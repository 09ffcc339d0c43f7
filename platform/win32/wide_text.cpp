#include "platform/win32/wide_text.h"

#include <windows.h>

#include <cstdint>

namespace {

// Appends code point (a scalar value or a lone surrogate) as UTF-8.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool WideFromUtf8(std::string_view text, std::wstring& wide) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        uint32_t code = 0;
        size_t length = 0;
        uint32_t least = 0;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            code = lead & 0x1F;
            length = 2;
            least = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            code = lead & 0x0F;
            length = 3;
            least = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            code = lead & 0x07;
            length = 4;
            least = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if (!IsContinuation(next)) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF) {
            return false;
        }
        // Two encoded surrogates that pair would stand for one character, which has a
        // spelling of its own: only lone ones are taken.
        if (code >= 0xD800 && code < 0xDC00 && i + length + 3 <= text.size() &&
            static_cast<unsigned char>(text[i + length]) == 0xED &&
            (static_cast<unsigned char>(text[i + length + 1]) & 0xF0) == 0xB0) {
            return false;
        }
        if (code < 0x10000) {
            out.push_back(static_cast<wchar_t>(code));
        } else {
            code -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
        }
        i += length;
    }
    wide = std::move(out);
    return true;
}

std::string Utf8FromWide(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        uint32_t unit = static_cast<uint16_t>(wide[i]);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < wide.size()) {
            const uint32_t low = static_cast<uint16_t>(wide[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(out, unit);
    }
    return out;
}

namespace {

// A wide call's answer that it sizes itself: call(size, buffer) gives the length written, or
// the size needed (its end included) when the buffer was too small, or 0 on failure.
template <typename Call>
std::wstring GrowingAnswer(Call call) {
    std::wstring answer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = call(static_cast<DWORD>(answer.size()), answer.data());
        if (got == 0) {
            return std::wstring();
        }
        if (got < answer.size()) {
            answer.resize(got);
            return answer;
        }
        answer.resize(got);  // the folder may have changed meanwhile: ask again
    }
}

bool IsSeparator(wchar_t c) { return c == L'\\'; }

// Where the system would start path from: the root it names, or the current folder (of its
// drive, for "C:snd"), in the system's own absolute spelling; and the length of path's own
// root, which the components follow.
std::wstring BaseOf(const std::wstring& path, size_t& rootLength) {
    const bool driveLetter =
        path.size() >= 2 && path[1] == L':' &&
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
    if (driveLetter && path.size() >= 3 && IsSeparator(path[2])) {
        rootLength = 3;
        return path.substr(0, 3);
    }
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // "\\server\share\": both names are part of the root.
        size_t end = 2;
        for (int part = 0; part < 2; ++part) {
            while (end < path.size() && !IsSeparator(path[end])) {
                ++end;
            }
            if (part == 0 && end < path.size()) {
                ++end;
            }
        }
        rootLength = end < path.size() ? end + 1 : end;
        return path.substr(0, end) + L'\\';
    }
    // The current folder of a drive, or the root of the current one, only the system knows.
    std::wstring asked;
    if (driveLetter) {
        rootLength = 2;
        asked = path.substr(0, 2);
    } else if (!path.empty() && IsSeparator(path[0])) {
        rootLength = 1;
        asked = L"\\";
    } else {
        rootLength = 0;
        asked = L".";
    }
    return GrowingAnswer([&](DWORD size, wchar_t* buffer) {
        return GetFullPathNameW(asked.c_str(), size, buffer, nullptr);
    });
}

}  // namespace

bool WidePathFromUtf8(std::string_view path, std::wstring& wide) {
    std::wstring given;
    if (!WideFromUtf8(path, given)) {
        return false;
    }
    for (wchar_t& c : given) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    if (given.empty() || given.rfind(L"\\\\?\\", 0) == 0 || given.rfind(L"\\\\.\\", 0) == 0) {
        wide = std::move(given);
        return true;
    }
    // "." and ".." are resolved by name, as the system resolves them; everything else is taken
    // as spelled. The system's own resolution (GetFullPathNameW) would also cut the dots and
    // spaces at a name's end and make "snd\\CON" the console, where the prefix lets a file
    // keep any name the folder holds.
    size_t rootLength = 0;
    std::wstring full = BaseOf(given, rootLength);
    if (full.empty()) {
        wide = std::move(given);
        return true;
    }
    if (!IsSeparator(full.back())) {
        full.push_back(L'\\');
    }
    const size_t baseRoot = full.size() >= 3 && full[1] == L':' ? 3 : 0;
    size_t keep = baseRoot != 0 ? baseRoot : full.size();  // never above the root
    if (baseRoot == 0 && full.rfind(L"\\\\", 0) == 0) {
        size_t end = 2;
        for (int part = 0; part < 2 && end < full.size(); ++part) {
            end = full.find(L'\\', end);
            end = end == std::wstring::npos ? full.size() : end + 1;
        }
        keep = end;
    }
    size_t at = rootLength;
    while (at < given.size()) {
        size_t end = at;
        while (end < given.size() && !IsSeparator(given[end])) {
            ++end;
        }
        const std::wstring_view name(given.data() + at, end - at);
        if (name == L"..") {
            if (full.size() > keep) {
                const size_t previous = full.rfind(L'\\', full.size() - 2);
                full.resize(previous == std::wstring::npos || previous + 1 < keep ? keep
                                                                                  : previous + 1);
            }
        } else if (!name.empty() && name != L".") {
            full.append(name);
            full.push_back(L'\\');
        }
        at = end + 1;
    }
    if (full.size() > keep && IsSeparator(full.back())) {
        full.pop_back();  // a root keeps its separator: "\\\\?\\C:" would be the volume itself
    }
    if (full.rfind(L"\\\\?\\", 0) == 0) {
        wide = std::move(full);
    } else if (full.rfind(L"\\\\", 0) == 0) {
        wide = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        wide = L"\\\\?\\" + full;
    }
    return true;
}
