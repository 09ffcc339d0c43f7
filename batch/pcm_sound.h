// The in-memory PCM sound shared by the WAV reader, the encoder and the preview.
#pragma once

#include "platform/sample_memory.h"

#include <cstdint>

struct PcmSound {
    int32_t channels = 0;  // interleaved, left then right
    uint32_t samplesPerSec = 0;
    int32_t bitsPerSample = 0;  // 8: unsigned, 128 is silence; 16: signed little-endian
    uint32_t frameCount = 0;
    uint32_t byteCount = 0;   // size of data in bytes
    uint8_t* data = nullptr;  // from AllocSampleBlock, owned by whoever holds the record
    uint32_t readPos = 0;     // bytes of data already consumed by PullSamples16
};

// Frees the samples and leaves the record without any; the other fields are kept.
inline void ReleasePcmSound(PcmSound& sound) { FreeSampleBlock(sound.data); }
