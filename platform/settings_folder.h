// Where each user's own settings belong, as the system has it.
#pragma once

#include <string>

// The folder for programName's settings among the user's own: on Linux
// $XDG_CONFIG_HOME/programName or, when that is not an absolute path,
// $HOME/.config/programName; on Windows the roaming application data folder (%APPDATA%) and
// programName with a capital first letter, as Windows programs name their folders
// ("velmorandquist" gives "Velmorandquist"). Only named here, never made. Empty when the
// environment names no absolute folder for it.
std::string UserSettingsFolder(const std::string& programName);
