// Decodes a whole Ogg Vorbis file into memory with vorbisfile, for listening.
#pragma once

#include "batch/pcm_sound.h"

#include <cstdint>
#include <string>
#include <vector>

// Fills sound with 16-bit samples, one or two channels (more are mixed down to two), at the
// file's rate. Sets data to none first without freeing what was there; on false data is none.
// reason, when given, gets one line for a person on false: "not an Ogg Vorbis file".
bool LoadOggFile(const std::string& path, PcmSound& sound, std::string* reason = nullptr);

// The same from a whole Ogg Vorbis stream in memory, one this program encoded.
bool LoadOggBytes(const std::vector<uint8_t>& ogg, PcmSound& sound);
