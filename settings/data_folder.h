// Where the settings file lives.
#pragma once

#include <string>

// The folder "data" beside the executable when it exists already: a portable copy, or the
// build tree, which makes it. It is never made here, so an installed program writes nothing
// beside itself, whoever runs it. Everywhere else the user's own settings folder,
// $XDG_CONFIG_HOME/velmorandquist or, when that is not an absolute path,
// $HOME/.config/velmorandquist, made (private to the user) when missing. Empty when the
// environment names neither: settings then cannot be kept and fall back to the defaults.
std::string ChooseDataFolder(const std::string& executableFolder);
