// The terminal player of velmorandquist-cli: one source loaded and converted as the Play command
// of the drop window does, then played on the real sound output.
#pragma once

#include "preview/preview_sound.h"

#include <string>

constexpr int ExitPlayed = 0;
constexpr int ExitNotLoaded = 1;
constexpr int ExitNoSoundOutput = 3;
constexpr int ExitPlayStopped = 130;

// Plays source as "Play WAV" (PreviewWav) or "Play Ogg Vorbis" (PreviewOgg, the .ogg beside it)
// would, and returns once its last frame has left the ring, or at once on SIGINT, SIGTERM,
// SIGHUP or SIGQUIT.
int RunPlayer(int32_t kind, const std::string& source);

// The one line on stderr that says the sound output could not start, and why, in the words of
// the device (SDL's, or the loader's when SDL is missing).
void PrintSoundOutputFailure();
