// Reads uncompressed WAV files (PCM, one or two channels, 8 or 16 bits) wholly into memory,
// and hands their samples out as signed 16-bit values piece by piece.
#pragma once

#include <cstdint>
#include <string>

#include "batch/pcm_sound.h"

// Fills sound from the file at path. Sets data to none first without freeing what was there.
// On false, data is none and no other field may be relied on.
bool ReadWavFile(const std::string& path, PcmSound& sound);

// Copies the next samples of sound, from readPos on, into destination as signed 16-bit
// values (8-bit samples widened), at most capacityBytes bytes. Returns the bytes written;
// 0 when the sound is used up or is neither 8 nor 16 bits wide.
uint32_t PullSamples16(PcmSound& sound, uint32_t capacityBytes, int16_t* destination);
