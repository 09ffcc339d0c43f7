#include "platform/settings_folder.h"

#include "platform/path_rules.h"

#include <cstdlib>

std::string UserSettingsFolder(const std::string& programName) {
    // A relative folder would move with the current folder; the base directory rules ignore it.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == '/') {
        return JoinPath(configHome, programName);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return JoinPath(JoinPath(home, ".config"), programName);
    }
    return std::string();
}
