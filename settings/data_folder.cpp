#include "settings/data_folder.h"

#include "platform/file_system.h"

#include <cstdlib>

namespace {

std::string JoinPath(const std::string& folder, const char* name) {
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

// Empty when the environment names no absolute folder for it.
std::string UserConfigFolder() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == '/') {
        return JoinPath(configHome, "velmorandquist");
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return JoinPath(JoinPath(home, ".config"), "velmorandquist");
    }
    return std::string();
}

}  // namespace

std::string ChooseDataFolder(const std::string& executableFolder) {
    if (!executableFolder.empty()) {
        std::string beside = JoinPath(executableFolder, "data");
        if (IsFolderPath(beside)) {
            return beside;
        }
    }
    std::string own = UserConfigFolder();
    // Private, as the base directory rules ask of the folders they make. A folder that cannot
    // be made only means settings that are not kept.
    if (!own.empty()) {
        CreateFolder(own, 0700);
    }
    return own;
}
