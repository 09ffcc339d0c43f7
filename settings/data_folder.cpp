#include "settings/data_folder.h"

#include "platform/file_system.h"
#include "platform/path_rules.h"
#include "platform/settings_folder.h"

std::string ChooseDataFolder(const std::string& executableFolder) {
    if (!executableFolder.empty()) {
        std::string beside = JoinPath(executableFolder, "data");
        if (IsFolderPath(beside)) {
            return beside;
        }
    }
    std::string own = UserSettingsFolder("velmorandquist");
    // Private, as the base directory rules ask of the folders they make. A folder that cannot
    // be made only means settings that are not kept.
    if (!own.empty()) {
        CreateFolder(own, 0700);
    }
    return own;
}
