// Text for the terminal: names are shown so that none of their bytes can split a line or reach
// the terminal as a control sequence, and columns are counted as the terminal shows them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The text with every byte that is not a printable letter written as an escape, so that the
// shown text gives back the exact bytes: "\\" for a backslash, "\n" and "\t", and "\xHH" (two
// upper-case hexadecimal digits) for each byte of any other control character (below 0x20, 0x7F,
// and U+0080 to U+009F) and for each byte that is not part of valid UTF-8.
std::string EscapedForTerminal(std::string_view text);

// The same, one piece per letter or escape, in order: a name can be cut between two pieces.
std::vector<std::string> EscapedPieces(std::string_view text);

// The columns text takes on a terminal: a Japanese letter takes two. For escaped text, whose
// escapes count as their characters.
int DisplayWidth(std::string_view text);
