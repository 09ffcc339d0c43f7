// The two sounds of a listening session: any file the program can load, brought into the
// voice format without a conversion of its own to judge, and the checks that tell whether the
// two can be compared at all.
#pragma once

#include "batch/pcm_sound.h"

#include <cstdint>
#include <string>

// Loads a WAV or an Ogg Vorbis file, told apart by its first bytes; widens 8 bits and one
// channel exactly and brings any other rate to 44100 Hz through the band-limited resampler.
// False, with the reader's, the loader's or the conversion's reason, and sound without data.
bool LoadListeningSound(const std::string& path, PcmSound& sound, std::string& reason);
// The same for a sound already read: widened exactly, then band-limited to 44100 Hz. False,
// with the reason, and sound without data.
bool BringToListeningFormat(PcmSound& sound, std::string& reason);

// The level of a sound in the voice format: the RMS of all its samples in dB of full scale;
// -1000 for silence.
double SoundRmsDb(const PcmSound& sound);

// How many frames b lags a (negative when a lags b), as the cross-correlation of their first
// seconds finds it: 0 unless another lag matches clearly better than none. Silence and sounds
// too short to tell give 0.
int32_t FindTimeOffset(const PcmSound& a, const PcmSound& b);
