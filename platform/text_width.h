// How many columns of a terminal a character takes: most one, East Asian wide letters and most
// emoji two, combining marks and other characters drawn onto the one before none.
#pragma once

// 0, 1 or 2; -1 for a control character (below U+0020, U+007F to U+009F), which takes no
// column of its own. A code point with no character yet takes one.
int CharacterColumns(char32_t code);

// The same from this program's own table, for systems whose C library has no such answer.
int CharacterColumnsByTable(char32_t code);
