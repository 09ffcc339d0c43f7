// In-place conversions of a PcmSound between the formats the program meets (one or two
// channels, 8 or 16 bits, any rate), used to bring every sound into the mixer's voice format.
#pragma once

#include "batch/pcm_sound.h"

#include <cstdint>

// The most memory a conversion may take beyond the sound it starts from; 0, the default, asks
// the system each time (AvailableMemoryBytes).
extern uint64_t conversionMemoryCeiling;

// Channels, then bits, then rate; stops at the first that fails. Refused before anything
// changes when the result would not fit a PcmSound's 32-bit byte count or the mixer's 32-bit
// frame count, or when the blocks the steps hold at once would take more memory than is
// available.
bool ConvertPcmSound(PcmSound& sound, int32_t channels, uint32_t samplesPerSec,
                     int32_t bitsPerSample);
bool ConvertChannels(PcmSound& sound, int32_t target);
bool ConvertBits(PcmSound& sound, int32_t target);
// Nearest earlier frame. A sound of rate 0 becomes a sound of no frames and no data (false).
bool ConvertRate(PcmSound& sound, uint32_t target);

// False, with the pointer none, when there is no memory.
bool AllocZeroed(uint8_t*& pointer, uint64_t bytes);
void FreeAndNull(uint8_t*& pointer);
