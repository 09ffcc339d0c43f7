#include "platform/text_width.h"

#include <locale.h>
#include <wchar.h>

namespace {

// The C library's widths follow the character set of LC_CTYPE: a UTF-8 one of our own, for
// this thread's calls alone, whatever locale the process runs in.
locale_t Utf8Locale() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8;
}

}  // namespace

int CharacterColumns(char32_t code) {
    static_assert(sizeof(wchar_t) == sizeof(char32_t), "wcwidth takes a code point here");
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
        return -1;
    }
    const locale_t utf8 = Utf8Locale();
    if (utf8 == static_cast<locale_t>(0)) {
        return CharacterColumnsByTable(code);
    }
    const locale_t previous = uselocale(utf8);
    const int columns = wcwidth(static_cast<wchar_t>(code));
    uselocale(previous);
    // Not a character yet, as far as this C library knows.
    return columns < 0 ? 1 : columns;
}
