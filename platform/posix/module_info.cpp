#include "platform/module_info.h"

#include <cerrno>
#include <unistd.h>

std::string GetExecutablePath() {
    // readlink does not say how long the link is, only that it filled the buffer.
    std::string path(256, '\0');
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::string();
        }
        if (static_cast<size_t>(length) < path.size()) {
            path.resize(static_cast<size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string GetExecutableFolder() {
    std::string path = GetExecutablePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    // An executable in the root keeps the root as its folder.
    return path.substr(0, slash == 0 ? 1 : slash);
}
