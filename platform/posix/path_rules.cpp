#include "platform/path_rules.h"

#include <unistd.h>

#include <cstdlib>

PathRules SystemPathRules() { return PosixPathRules; }

std::string CurrentFolder() {
    char* folder = getcwd(nullptr, 0);  // sized by the C library, however long
    if (folder == nullptr) {
        return std::string();
    }
    std::string copy(folder);
    std::free(folder);
    return copy;
}
