// Text at the edge of the Windows API: the program holds UTF-8, the system's calls take and give
// UTF-16. A Windows name may hold a UTF-16 code unit that pairs with none (a lone surrogate);
// such a unit is carried in the program's text as the three bytes a code point of its value
// would take (the scheme known as WTF-8), so that every name the system gives comes back to it
// whole. Only this folder includes this header.
#pragma once

#include <string>
#include <string_view>

// The UTF-16 of text. False, with nothing in wide, when text is not UTF-8 (bytes that no
// character starts with, a sequence cut short, an overlong form, a code point above U+10FFFF);
// a lone surrogate encoded as above is taken back as that unit.
bool WideFromUtf8(std::string_view text, std::wstring& wide);

// The UTF-8 of wide text; a lone surrogate as above. Never fails.
std::string Utf8FromWide(std::wstring_view wide);

// The path as the wide calls take it: "/" made "\\", and an absolute path given the "\\\\?\\"
// prefix (UNC paths as "\\\\?\\UNC\\"), so that no length limit and none of the old names'
// rules (a trailing dot or space, CON, NUL) apply. A relative path is made absolute from the
// current folder first ("C:snd" from drive C's, "\\snd" from the current drive's root), and
// "." and ".." are resolved by name, as the system itself resolves them; a path that has the
// prefix already is taken as it is. False when path is not UTF-8.
bool WidePathFromUtf8(std::string_view path, std::wstring& wide);
