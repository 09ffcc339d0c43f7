// The program's icon "0": a waveform running into a droplet, 32 x 32 pixels in 16 colours.
#pragma once

#include "platform/dialog.h"

#include <string_view>

// The icon of that name, or nullptr for a name the program has no icon for.
const IconImage* FindIconResource(std::string_view name);
