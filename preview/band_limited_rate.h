// Rate conversion through a band-limited resampler (libsoxr at its very high quality), for
// listening: what is judged then is the sound, not the conversion. The Play buttons keep
// their own conversion (ConvertRate).
#pragma once

#include "batch/pcm_sound.h"

#include <cstdint>
#include <string>

// A sound of two channels and 16 bits brought to target frames a second; the length becomes
// the original's duration at the new rate, rounded to the nearest frame. False, with the
// sound as it was and the reason in reason, when the result would not fit a sound, there is
// no memory, or libsoxr (loaded on the first call) cannot be loaded.
bool ResampleBandLimited(PcmSound& sound, uint32_t target, std::string& reason);
