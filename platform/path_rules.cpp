#include "platform/path_rules.h"

namespace {

enum class RootKind {
    None,      // a relative path
    Top,       // a separator alone: the root (of the current drive, under the Windows rules)
    Drive,     // "C:": that drive's current folder
    DriveTop,  // "C:\\"
    Share,     // "\\\\server\\share\\", "\\\\?\\C:\\" and the like
};

struct Root {
    size_t length = 0;
    RootKind kind = RootKind::None;
};

bool IsDriveLetter(std::string_view path, size_t at) {
    if (at + 1 >= path.size() || path[at + 1] != ':') {
        return false;
    }
    const char letter = path[at];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The end of the component that starts at at, and of one separator after it.
size_t SkipComponent(std::string_view path, size_t at, PathRules rules) {
    while (at < path.size() && !IsPathSeparator(path[at], rules)) {
        ++at;
    }
    return at < path.size() ? at + 1 : at;
}

// The root of a path that starts with two separators: a share, or a prefix and what it names.
Root WindowsRootAfterSeparators(std::string_view path, PathRules rules) {
    const bool prefixed =
        path.size() >= 4 && (path[2] == '?' || path[2] == '.') && IsPathSeparator(path[3], rules);
    if (!prefixed) {
        return {SkipComponent(path, SkipComponent(path, 2, rules), rules), RootKind::Share};
    }
    size_t at = 4;
    if (IsDriveLetter(path, at)) {
        at += 2;
        if (at < path.size() && IsPathSeparator(path[at], rules)) {
            ++at;
        }
        return {at, RootKind::Share};
    }
    const bool unc = path.size() >= at + 4 && AsciiUpper(path[at]) == 'U' &&
                     AsciiUpper(path[at + 1]) == 'N' && AsciiUpper(path[at + 2]) == 'C' &&
                     IsPathSeparator(path[at + 3], rules);
    if (unc) {
        return {SkipComponent(path, SkipComponent(path, at + 4, rules), rules), RootKind::Share};
    }
    // A volume or a device ("\\\\?\\Volume{...}\\", "\\\\.\\pipe\\"): its name is the root.
    return {SkipComponent(path, at, rules), RootKind::Share};
}

Root RootOf(std::string_view path, PathRules rules) {
    if (!rules.driveRoots) {
        return !path.empty() && IsPathSeparator(path[0], rules) ? Root{1, RootKind::Top} : Root{};
    }
    // Two separators start a share or a prefix only where a name follows them; more are the
    // root of the current drive, as one is.
    if (path.size() >= 3 && IsPathSeparator(path[0], rules) && IsPathSeparator(path[1], rules) &&
        !IsPathSeparator(path[2], rules)) {
        return WindowsRootAfterSeparators(path, rules);
    }
    if (IsDriveLetter(path, 0)) {
        return path.size() > 2 && IsPathSeparator(path[2], rules) ? Root{3, RootKind::DriveTop}
                                                                  : Root{2, RootKind::Drive};
    }
    return !path.empty() && IsPathSeparator(path[0], rules) ? Root{1, RootKind::Top} : Root{};
}

// Where the last separator after the root is, or npos.
size_t LastSeparator(std::string_view path, size_t root, PathRules rules) {
    for (size_t at = path.size(); at > root; --at) {
        if (IsPathSeparator(path[at - 1], rules)) {
            return at - 1;
        }
    }
    return std::string_view::npos;
}

}  // namespace

bool IsPathSeparator(char c, PathRules rules) {
    return c == '/' || (c == '\\' && rules.backslashSeparates);
}

size_t PathRootLength(std::string_view path, PathRules rules) { return RootOf(path, rules).length; }

bool IsAbsolutePath(std::string_view path, PathRules rules) {
    const RootKind kind = RootOf(path, rules).kind;
    if (!rules.driveRoots) {
        return kind == RootKind::Top;
    }
    return kind == RootKind::DriveTop || kind == RootKind::Share;
}

std::string WithoutTrailingSeparators(std::string path, PathRules rules) {
    const size_t root = RootOf(path, rules).length;
    while (path.size() > root && IsPathSeparator(path.back(), rules)) {
        path.pop_back();
    }
    return path;
}

std::string_view PathFileName(std::string_view path, PathRules rules) {
    const size_t root = RootOf(path, rules).length;
    const size_t separator = LastSeparator(path, root, rules);
    return path.substr(separator == std::string_view::npos ? root : separator + 1);
}

std::string_view PathExtension(std::string_view path, PathRules rules) {
    const std::string_view name = PathFileName(path, rules);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string_view PathWithoutExtension(std::string_view path, PathRules rules) {
    return path.substr(0, path.size() - PathExtension(path, rules).size());
}

std::string PathFolder(const std::string& path, PathRules rules) {
    const size_t root = RootOf(path, rules).length;
    size_t end = LastSeparator(path, root, rules);
    if (end == std::string::npos) {
        return root == 0 ? std::string(".") : path.substr(0, root);
    }
    // "a//b" is in "a", as the system sees it.
    while (end > root && IsPathSeparator(path[end - 1], rules)) {
        --end;
    }
    return path.substr(0, end);
}

std::string JoinPath(const std::string& folder, std::string_view name, PathRules rules) {
    if (folder.empty()) {
        return std::string(name);
    }
    std::string joined = folder;
    const Root root = RootOf(folder, rules);
    const bool bareDrive = root.kind == RootKind::Drive && root.length == folder.size();
    if (!IsPathSeparator(folder.back(), rules) && !bareDrive) {
        joined += rules.separator;
    }
    joined += name;
    return joined;
}

std::string ResolvePath(const std::string& folder, const std::string& path, PathRules rules) {
    if (path.empty() || folder.empty() || IsAbsolutePath(path, rules)) {
        return path;
    }
    const Root root = RootOf(path, rules);
    if (root.kind == RootKind::None) {
        return JoinPath(folder, path, rules);
    }
    const Root folderRoot = RootOf(folder, rules);
    if (root.kind == RootKind::Top) {
        if (folderRoot.kind != RootKind::DriveTop && folderRoot.kind != RootKind::Share) {
            return path;
        }
        // The drive or the share without the separator after it: path brings its own.
        std::string name = folder.substr(0, folderRoot.length);
        if (IsPathSeparator(name.back(), rules)) {
            name.pop_back();
        }
        return name + path;
    }
    // "D:snd": from folder when that is on drive D.
    const std::string rest = path.substr(root.length);
    const bool sameDrive =
        folderRoot.kind == RootKind::DriveTop && AsciiUpper(folder[0]) == AsciiUpper(path[0]);
    if (sameDrive) {
        return rest.empty() ? folder : JoinPath(folder, rest, rules);
    }
    return path.substr(0, root.length) + rules.separator + rest;
}

std::string MakeAbsolutePath(const std::string& path) {
    const PathRules rules = SystemPathRules();
    if (path.empty() || IsAbsolutePath(path, rules)) {
        return path;
    }
    return ResolvePath(CurrentFolder(), path, rules);
}
