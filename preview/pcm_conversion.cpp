#include "preview/pcm_conversion.h"

#include "platform/available_memory.h"
#include "platform/sample_memory.h"
#include "preview/sample_bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

// Sizes and frame numbers are 64-bit throughout: frames × channels × bits passes 2^31 for a
// 16-bit stereo sound of about 25 minutes, and the rate step multiplies sizes by the rate.
constexpr uint64_t kMaxByteCount = std::numeric_limits<uint32_t>::max();
// The mixer counts frames in signed 32 bits.
constexpr uint64_t kMaxFrameCount = std::numeric_limits<int32_t>::max();

uint64_t conversionMemoryCeiling = 0;

// Each step holds its source and its temporary block, then the temporary block and the new
// data: what a step from before to after bytes holds at its peak.
static uint64_t StepPeakBytes(uint64_t before, uint64_t after) {
    return std::max(before + after, 2 * after);
}

static bool IsSupportedFormat(int32_t channels, int32_t bitsPerSample) {
    return (channels == 1 || channels == 2) && (bitsPerSample == 8 || bitsPerSample == 16);
}

// The bytes that the frames occupy, which is what every conversion works from.
static uint64_t SampleBytes(const PcmSound& sound) {
    return uint64_t{sound.frameCount} * static_cast<uint64_t>(sound.channels) *
           static_cast<uint64_t>(sound.bitsPerSample) / 8u;
}

// Every loop below reads SampleBytes from data, so the frames must not claim more bytes
// than data holds.
static bool IsConvertible(const PcmSound& sound) {
    return IsSupportedFormat(sound.channels, sound.bitsPerSample) &&
           SampleBytes(sound) <= sound.byteCount;
}

static uint64_t ChannelsResultBytes(uint64_t sampleBytes, int32_t target) {
    return target == 2 ? 2 * sampleBytes : sampleBytes / 2;
}

static uint64_t BitsResultBytes(uint64_t sampleBytes, int32_t target) {
    return target == 8 ? sampleBytes / 2 : 2 * sampleBytes;
}

static uint64_t FrameUnit(int32_t channels, int32_t bitsPerSample) {
    if (channels == 2 && bitsPerSample == 16) {
        return 4;
    }
    if (channels == 1 && bitsPerSample == 8) {
        return 1;
    }
    return 2;
}

struct RateResult {
    uint64_t frames;
    uint64_t bytes;
};

// The size rounded up to a whole byte, then down to whole frames. The rate is not 0.
static RateResult ResampledSize(uint64_t sampleBytes, uint32_t rate, uint32_t target,
                                uint64_t unit) {
    const double bytes =
        (static_cast<double>(sampleBytes) * target + static_cast<double>(rate) - 1.0) / rate;
    // Beyond 2^64 the cast is undefined; such a size is refused as too large anyway.
    if (bytes >= 18446744073709551616.0) {
        return {std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max()};
    }
    const uint64_t frames = static_cast<uint64_t>(bytes) / unit;
    return {frames, frames * unit};
}

// A step's own block, never a sound's data. Sizes reaching here fit the 32-bit byte count.
static uint8_t* AllocBlock(uint64_t bytes) {
    // A sound without samples still needs a block, and malloc(0) may give none.
    return static_cast<uint8_t*>(std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1));
}

// The old data goes before the new block is taken, so that at most two copies of the
// samples are held at once. A sound's data is always a sample block, whoever made it.
static bool ReplaceData(PcmSound& sound, uint8_t* temporary, uint64_t bytes) {
    FreeSampleBlock(sound.data);
    sound.byteCount = 0;
    sound.readPos = 0;
    sound.data = AllocSampleBlock(bytes);
    if (sound.data == nullptr) {
        std::free(temporary);
        return false;
    }
    std::memcpy(sound.data, temporary, static_cast<size_t>(bytes));
    std::free(temporary);
    sound.byteCount = static_cast<uint32_t>(bytes);
    return true;
}

static void DuplicateSamples(const uint8_t* source, uint64_t sampleBytes, uint64_t width,
                             uint8_t* destination) {
    for (uint64_t offset = 0; offset + width <= sampleBytes; offset += width) {
        std::memcpy(destination + 2 * offset, source + offset, width);
        std::memcpy(destination + 2 * offset + width, source + offset, width);
    }
}

static void MixToMono8(const uint8_t* source, uint64_t sampleBytes, uint8_t* destination) {
    for (uint64_t offset = 0; offset + 2 <= sampleBytes; offset += 2) {
        destination[offset / 2] = static_cast<uint8_t>((source[offset] + source[offset + 1]) / 2);
    }
}

static void MixToMono16(const uint8_t* source, uint64_t sampleBytes, uint8_t* destination) {
    for (uint64_t offset = 0; offset + 4 <= sampleBytes; offset += 4) {
        const int32_t left = LoadS16(source + offset);
        const int32_t right = LoadS16(source + offset + 2);
        StoreS16(destination + offset / 2, (left + right) / 2);
    }
}

static void NarrowTo8(const uint8_t* source, uint64_t sampleBytes, uint8_t* destination) {
    for (uint64_t offset = 0; offset + 2 <= sampleBytes; offset += 2) {
        destination[offset / 2] = static_cast<uint8_t>(LoadS16(source + offset) / 256 + 128);
    }
}

static void WidenTo16(const uint8_t* source, uint64_t sampleBytes, uint8_t* destination) {
    for (uint64_t i = 0; i < sampleBytes; ++i) {
        StoreS16(destination + 2 * i, (source[i] - 128) * 256);
    }
}

// Each new frame repeats the source frame that starts at or just before its own time.
static void RepeatEarlierFrames(const uint8_t* source, uint64_t sourceFrames, uint64_t unit,
                                uint32_t rate, uint32_t target, uint8_t* destination,
                                uint64_t frames) {
    for (uint64_t i = 0; i < frames; ++i) {
        uint64_t from = static_cast<uint64_t>(static_cast<double>(i) * rate / target);
        // Rounding of large products must never step past the last source frame.
        if (from >= sourceFrames) {
            from = sourceFrames - 1;
        }
        std::memcpy(destination + i * unit, source + from * unit, unit);
    }
}

bool ConvertPcmSound(PcmSound& sound, int32_t channels, uint32_t samplesPerSec,
                     int32_t bitsPerSample) {
    if (sound.data == nullptr || !IsConvertible(sound) ||
        !IsSupportedFormat(channels, bitsPerSample)) {
        return false;
    }
    // Follow the sizes through the three steps before touching anything, so that a result
    // too large for the record is refused with the sound as it was.
    const uint64_t sourceBytes = SampleBytes(sound);
    uint64_t bytes = sourceBytes;
    uint64_t frames = sound.frameCount;
    uint64_t peak = sourceBytes;
    if (sound.channels != channels) {
        const uint64_t after = ChannelsResultBytes(bytes, channels);
        if (after > kMaxByteCount) {
            return false;
        }
        peak = std::max(peak, StepPeakBytes(bytes, after));
        bytes = after;
    }
    if (sound.bitsPerSample != bitsPerSample) {
        const uint64_t after = BitsResultBytes(bytes, bitsPerSample);
        if (after > kMaxByteCount) {
            return false;
        }
        peak = std::max(peak, StepPeakBytes(bytes, after));
        bytes = after;
    }
    // A rate of 0 ends in a sound of no frames, which fits.
    if (sound.samplesPerSec != samplesPerSec && sound.samplesPerSec != 0 && samplesPerSec != 0) {
        const RateResult result = ResampledSize(bytes, sound.samplesPerSec, samplesPerSec,
                                                FrameUnit(channels, bitsPerSample));
        peak = std::max(peak, StepPeakBytes(bytes, result.bytes));
        bytes = result.bytes;
        frames = result.frames;
    }
    if (bytes > kMaxByteCount || frames > kMaxFrameCount) {
        return false;
    }
    // A short file may declare a rate that multiplies it into gigabytes: refused here, before
    // the first block is taken, rather than by the system half-way.
    const uint64_t available =
        conversionMemoryCeiling != 0 ? conversionMemoryCeiling : AvailableMemoryBytes();
    if (peak - sourceBytes > available) {
        return false;
    }
    return ConvertChannels(sound, channels) && ConvertBits(sound, bitsPerSample) &&
           ConvertRate(sound, samplesPerSec);
}

bool ConvertChannels(PcmSound& sound, int32_t target) {
    if (sound.data == nullptr) {
        return false;
    }
    if (sound.channels == target) {
        return true;
    }
    if (!IsConvertible(sound) || (target != 1 && target != 2)) {
        return false;
    }
    const uint64_t sampleBytes = SampleBytes(sound);
    const uint64_t bytes = ChannelsResultBytes(sampleBytes, target);
    if (bytes > kMaxByteCount) {
        return false;
    }
    uint8_t* temporary = AllocBlock(bytes);
    if (temporary == nullptr) {
        return false;
    }
    if (target == 2) {
        DuplicateSamples(sound.data, sampleBytes, static_cast<uint64_t>(sound.bitsPerSample / 8),
                         temporary);
    } else if (sound.bitsPerSample == 8) {
        MixToMono8(sound.data, sampleBytes, temporary);
    } else {
        MixToMono16(sound.data, sampleBytes, temporary);
    }
    if (!ReplaceData(sound, temporary, bytes)) {
        return false;
    }
    sound.channels = target;
    return true;
}

bool ConvertBits(PcmSound& sound, int32_t target) {
    if (sound.data == nullptr) {
        return false;
    }
    if (sound.bitsPerSample == target) {
        return true;
    }
    if (!IsConvertible(sound) || (target != 8 && target != 16)) {
        return false;
    }
    const uint64_t sampleBytes = SampleBytes(sound);
    const uint64_t bytes = BitsResultBytes(sampleBytes, target);
    if (bytes > kMaxByteCount) {
        return false;
    }
    uint8_t* temporary = AllocBlock(bytes);
    if (temporary == nullptr) {
        return false;
    }
    if (target == 8) {
        NarrowTo8(sound.data, sampleBytes, temporary);
    } else {
        WidenTo16(sound.data, sampleBytes, temporary);
    }
    if (!ReplaceData(sound, temporary, bytes)) {
        return false;
    }
    sound.bitsPerSample = target;
    return true;
}

bool ConvertRate(PcmSound& sound, uint32_t target) {
    if (sound.data == nullptr) {
        return false;
    }
    if (sound.samplesPerSec == target) {
        return true;
    }
    if (!IsConvertible(sound)) {
        return false;
    }
    uint8_t* temporary = nullptr;
    bool converted = false;
    // Without a rate on either side there is no time to map frames by: no frames at all.
    if (sound.samplesPerSec != 0 && target != 0) {
        const uint64_t unit = FrameUnit(sound.channels, sound.bitsPerSample);
        const RateResult result =
            ResampledSize(SampleBytes(sound), sound.samplesPerSec, target, unit);
        if (result.bytes > kMaxByteCount) {
            return false;
        }
        const uint64_t sourceFrames = sound.frameCount;
        sound.frameCount = static_cast<uint32_t>(result.frames);
        if (AllocZeroed(temporary, result.bytes)) {
            RepeatEarlierFrames(sound.data, sourceFrames, unit, sound.samplesPerSec, target,
                                temporary, result.frames);
            FreeSampleBlock(sound.data);
            sound.data = AllocSampleBlock(result.bytes);
            if (sound.data != nullptr) {
                std::memcpy(sound.data, temporary, static_cast<size_t>(result.bytes));
                sound.samplesPerSec = target;
                sound.byteCount = static_cast<uint32_t>(result.bytes);
                converted = true;
            }
        }
    }
    sound.readPos = 0;
    if (!converted) {
        FreeSampleBlock(sound.data);
        sound.frameCount = 0;
        sound.byteCount = 0;
    }
    FreeAndNull(temporary);
    return converted;
}

bool AllocZeroed(uint8_t*& pointer, uint64_t bytes) {
    pointer = nullptr;
    // No block can be larger than the signed range of the address space.
    if (bytes > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max())) {
        return false;
    }
    // A block of no bytes is still a block, so that a sound without samples keeps its data.
    pointer = static_cast<uint8_t*>(std::calloc(bytes > 0 ? static_cast<size_t>(bytes) : 1, 1));
    return pointer != nullptr;
}

void FreeAndNull(uint8_t*& pointer) {
    std::free(pointer);
    pointer = nullptr;
}
