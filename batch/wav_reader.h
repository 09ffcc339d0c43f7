// Reads uncompressed WAV files (PCM, one or two channels, 8 or 16 bits) wholly into memory,
// and hands their samples out as signed 16-bit values piece by piece.
#pragma once

#include <cstdint>
#include <string>

#include "batch/pcm_sound.h"

// Why a file was not read.
enum class WavFault {
    None,
    CannotOpen,     // error holds the system's reason; 0 for an entry that is no regular file
    NotRiffWave,
    NoFormatChunk,  // no "fmt " chunk right after the RIFF header
    FormatCutShort,
    NotPcm,         // value holds the format tag
    Channels,       // value holds the channel count
    BitsPerSample,  // value holds the bits per sample
    NoDataChunk,
    DataPastEnd,    // value holds the declared data size
    NoMemory,       // value holds the data size
    DataCutShort,   // error holds the system's reason, 0 at the end of the file
};

struct WavReadFailure {
    WavFault fault = WavFault::None;
    int error = 0;
    uint32_t value = 0;
};

// Fills sound from the file at path. Sets data to none first without freeing what was there.
// On false, data is none and no other field may be relied on; failure, when given, says why.
bool ReadWavFile(const std::string& path, PcmSound& sound, WavReadFailure* failure = nullptr);

// One line for a person: "24-bit samples: only 8 and 16 are read".
std::string DescribeWavFailure(const WavReadFailure& failure);

// Copies the next samples of sound, from readPos on, into destination as signed 16-bit
// values (8-bit samples widened), at most capacityBytes bytes. Returns the bytes written;
// 0 when the sound is used up or is neither 8 nor 16 bits wide.
uint32_t PullSamples16(PcmSound& sound, uint32_t capacityBytes, int16_t* destination);
