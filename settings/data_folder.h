// Where the settings file lives.
#pragma once

#include <string>

// The folder "data" beside the executable, made when missing, whenever it is a folder we may
// write in. Otherwise (a program installed where its user may not write, /usr/local/bin) the
// user's own settings folder, $XDG_CONFIG_HOME/velmorandquist or, when that is not set to an
// absolute path, $HOME/.config/velmorandquist, made when missing. When neither can be had, the
// folder beside the executable all the same: settings that cannot be kept only fall back to
// the defaults.
std::string ChooseDataFolder(const std::string& executableFolder);
