// How a path is spelled: which bytes part its components, and which starts of it are roots.
// The rules of both systems are here, whichever the program is built for, so that either set
// can be tried anywhere; the program itself goes by the rules of the system it runs on. A path
// holds a name's exact bytes and may be as long as the system allows; nothing here looks at
// the file system, cuts a path, or treats "*", "?", "." or ".." specially.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct PathRules {
    char separator = '/';             // the one put between a folder and a name
    bool backslashSeparates = false;  // "\\" parts components as well as "/"
    // Drive letters ("C:\\" a root, "C:" that drive's current folder), shares
    // ("\\\\server\\share\\") and the "\\\\?\\" and "\\\\.\\" prefixes start roots; a separator
    // alone at the start is then the root of the current drive, not an absolute path.
    bool driveRoots = false;
};

inline constexpr PathRules PosixPathRules{'/', false, false};
inline constexpr PathRules WindowsPathRules{'\\', true, true};

// The rules of the system the program runs on.
PathRules SystemPathRules();

bool IsPathSeparator(char c, PathRules rules = SystemPathRules());

// How many bytes at the start of path make its root, the separator after a drive or a share
// included: 1 for "/snd"; 3 for "C:\\snd", 2 for "C:snd", 15 for "\\\\server\\share\\a.wav"
// and 1 for "\\snd" under the Windows rules; 0 for a relative path.
size_t PathRootLength(std::string_view path, PathRules rules = SystemPathRules());

// True when path names one place whatever the current folder, and the current drive, are.
bool IsAbsolutePath(std::string_view path, PathRules rules = SystemPathRules());

// The path without the separators at its end ("snd/" gives "snd"), a root kept whole ("/",
// "C:\\").
std::string WithoutTrailingSeparators(std::string path, PathRules rules = SystemPathRules());

// The part after the last separator and after the root (the whole path when it has neither);
// empty for a path that ends in a separator.
std::string_view PathFileName(std::string_view path, PathRules rules = SystemPathRules());

// The extension of the last component, from its last dot, dot included; empty when that
// component has no dot ("a.b.wav" gives ".wav", "/snd.d/kick" gives "").
std::string_view PathExtension(std::string_view path, PathRules rules = SystemPathRules());

// The path without the extension of its last component, if that has one.
std::string_view PathWithoutExtension(std::string_view path, PathRules rules = SystemPathRules());

// The folder part of path, without the separators after it: "." for a bare name, the root for
// a name at the top ("/", "C:\\", "C:" for "C:a.wav"). A path that ends in a separator is its
// own folder ("snd/" gives "snd").
std::string PathFolder(const std::string& path, PathRules rules = SystemPathRules());

// name, a relative path, in folder: with a separator between them where folder ends in none
// (and is no bare drive, "C:"); name alone when folder is empty.
std::string JoinPath(const std::string& folder, std::string_view name,
                     PathRules rules = SystemPathRules());

// path as seen from folder, an absolute folder: an absolute path stays as it is, a relative one
// is joined to folder. Under the Windows rules "\\snd" takes folder's drive or share, and
// "D:snd" is taken from folder where that is on drive D, else from "D:\\" (the current folder
// of another drive is not known here). An empty path, or an empty folder, gives path.
std::string ResolvePath(const std::string& folder, const std::string& path,
                        PathRules rules = SystemPathRules());

// The folder the process works in, however long, as its exact bytes; empty when it cannot be
// found out (it was removed, or is out of reach).
std::string CurrentFolder();

// path as seen from the current folder (ResolvePath); path itself when that cannot be found
// out.
std::string MakeAbsolutePath(const std::string& path);
