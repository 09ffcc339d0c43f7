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
    std::string beside =
        executableFolder.empty() ? std::string() : JoinPath(executableFolder, "data");
    if (!beside.empty()) {
        CreateFolder(beside);
        if (IsWritableFolder(beside)) {
            return beside;
        }
    }
    std::string own = UserConfigFolder();
    if (!own.empty() && CreateFolder(own) && IsWritableFolder(own)) {
        return own;
    }
    return beside;
}
