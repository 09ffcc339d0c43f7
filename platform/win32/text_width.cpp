#include "platform/text_width.h"

// Windows' C library has no widths of its own for characters beyond one UTF-16 unit: the
// program's table answers for it.
int CharacterColumns(char32_t code) { return CharacterColumnsByTable(code); }
