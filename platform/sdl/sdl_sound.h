// The real sound output, through SDL2 and whatever audio driver it reaches on this machine
// (PipeWire, PulseAudio, ALSA; or SDL's disk and dummy drivers, chosen by SDL_AUDIODRIVER).
#pragma once

#include "platform/sound_output.h"

const SoundBackend& SdlSoundBackend();
