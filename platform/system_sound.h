// The sound output that a user of this system hears: the backend that the programs open their
// rings on, chosen by the build for the system (SDL2 on Linux, DirectSound on Windows).
#pragma once

#include "platform/sound_output.h"

const SoundBackend& SystemSoundBackend();
