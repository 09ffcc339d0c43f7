// Decodes a whole Ogg Vorbis file into memory with vorbisfile, for listening.
#pragma once

#include "batch/pcm_sound.h"

#include <string>

// Fills sound with 16-bit samples, one or two channels (more are mixed down to two), at the
// file's rate. Sets data to none first without freeing what was there; on false data is none.
// reason, when given, gets one line for a person on false: "not an Ogg Vorbis file".
bool LoadOggFile(const std::string& path, PcmSound& sound, std::string* reason = nullptr);
