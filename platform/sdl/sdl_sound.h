// The real sound output, through SDL2 and whatever audio driver it reaches on this machine
// (PipeWire, PulseAudio, ALSA; or SDL's disk and dummy drivers, chosen by SDL_AUDIODRIVER).
// SDL2 is loaded only when a ring is first opened with this backend; without it, the open
// fails and says that libSDL2-2.0.so.0 cannot be loaded.
#pragma once

#include "platform/sound_output.h"

const SoundBackend& SdlSoundBackend();
