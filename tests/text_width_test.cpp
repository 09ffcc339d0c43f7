// The columns a character takes on a terminal: the C library's answer, and this program's own
// table for systems without one, held against the C library's on the ranges names are made of.
#include "platform/text_width.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <clocale>
#include <cwchar>
#endif

namespace {

#if !defined(_WIN32)

// The C library's answer in a UTF-8 locale, with a control as -1 and a code point it does not
// know as one column, as the contract counts them.
int LibraryColumns(locale_t utf8, char32_t code) {
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
        return -1;
    }
    const locale_t previous = uselocale(utf8);
    const int columns = wcwidth(static_cast<wchar_t>(code));
    uselocale(previous);
    return columns < 0 ? 1 : columns;
}

#endif

TEST(TextWidthTest, KnownCharactersTakeTheirColumnsWithoutTheProgramChoosingALocale) {
    // This test program never calls setlocale: its C library runs in the "C" locale, where
    // wcwidth knows no letter beyond ASCII.
    struct Case {
        char32_t code;
        int columns;
    } cases[] = {
        {U'A', 1},    {U' ', 1},    {U'~', 1},    {0x00E9, 1},  // é
        {0x0142, 1},  {0x0301, 0},  {0x036F, 0},  {0x200D, 0},  // combining, joiner
        {0x4E00, 2},  {0x3042, 2},  {0xAC00, 2},  {0xFF21, 2},  // CJK, kana, Hangul, Ａ
        {0x1F600, 2}, {0x1F3B5, 2}, {0x0007, -1}, {0x001B, -1},
        {0x007F, -1}, {0x0085, -1}, {0x00A0, 1},  {0x20AC, 1},  // NEL, NBSP, €
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.code));
        EXPECT_EQ(CharacterColumns(c.code), c.columns);
        EXPECT_EQ(CharacterColumnsByTable(c.code), c.columns);
    }
}

// Windows' C library has no widths to hold the table against.
#if !defined(_WIN32)
TEST(TextWidthTest, TheTableAgreesWithTheCLibraryWhereNamesAreMadeOf) {
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0)) {
        GTEST_SKIP() << "no C.UTF-8 locale to compare with";
    }
    struct Range {
        const char* what;
        char32_t first;
        char32_t last;
    } ranges[] = {
        {"ASCII and the C1 controls", 0x00, 0xFF},
        {"Latin Extended, IPA, spacing modifiers", 0x100, 0x2FF},
        {"combining marks", 0x300, 0x36F},
        {"Greek, Cyrillic, Hebrew, Arabic, Devanagari", 0x370, 0x097F},
        {"Hangul Jamo", 0x1100, 0x11FF},
        {"combining marks for symbols, general punctuation", 0x2000, 0x20FF},
        {"CJK symbols, kana, CJK ideographs", 0x2E80, 0x9FFF},
        {"Hangul syllables", 0xAC00, 0xD7A3},
        {"CJK compatibility, variation selectors, half- and full-width forms", 0xF900, 0xFFFD},
        {"emoji and pictographs", 0x1F000, 0x1FAFF},
        {"CJK extension B and on", 0x20000, 0x2A6DF},
    };
    for (const Range& range : ranges) {
        SCOPED_TRACE(range.what);
        int differences = 0;
        for (char32_t code = range.first; code <= range.last; ++code) {
            const int expected = LibraryColumns(utf8, code);
            EXPECT_EQ(CharacterColumns(code), expected) << std::hex << static_cast<unsigned>(code);
            if (CharacterColumnsByTable(code) != expected && ++differences <= 5) {
                ADD_FAILURE() << "the table differs at U+" << std::hex
                              << static_cast<unsigned>(code);
            }
        }
        EXPECT_EQ(differences, 0);
    }
    freelocale(utf8);
}

#endif

}  // namespace
