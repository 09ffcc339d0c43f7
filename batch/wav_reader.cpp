#include "batch/wav_reader.h"

#include "platform/failure_reason.h"
#include "platform/file_streams.h"
#include "platform/file_system.h"
#include "platform/sample_memory.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

static uint16_t LoadU16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

static uint32_t LoadU32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

static bool ReadExactly(FILE* file, void* destination, size_t size) {
    return std::fread(destination, 1, size, file) == size;
}

static bool Refuse(WavReadFailure& failure, WavFault fault, uint32_t value = 0) {
    failure.fault = fault;
    failure.value = value;
    return false;
}

// Everything between opening and closing the file. A buffer it allocates stays in sound
// for the caller to release on failure.
static bool ReadOpenWav(FILE* file, uint64_t fileBytes, PcmSound& sound, WavReadFailure& failure) {
    uint8_t head[16];
    if (!ReadExactly(file, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        return Refuse(failure, WavFault::NotRiffWave);
    }
    if (std::memcmp(head + 12, "fmt ", 4) != 0) {
        return Refuse(failure, WavFault::NoFormatChunk);
    }
    uint8_t formatSize[4];
    // Tag, channels, rate, byte rate, block align, bits, extension size: 18 bytes, which
    // must be there even when the chunk declares only 16.
    uint8_t format[18];
    if (!ReadExactly(file, formatSize, sizeof formatSize) ||
        !ReadExactly(file, format, sizeof format)) {
        return Refuse(failure, WavFault::FormatCutShort);
    }
    const uint16_t tag = LoadU16(format);
    const uint16_t channels = LoadU16(format + 2);
    const uint16_t bits = LoadU16(format + 14);
    if (tag != 1) {
        return Refuse(failure, WavFault::NotPcm, tag);
    }
    if (channels != 1 && channels != 2) {
        return Refuse(failure, WavFault::Channels, channels);
    }
    if (bits != 8 && bits != 16) {
        return Refuse(failure, WavFault::BitsPerSample, bits);
    }
    sound.channels = channels;
    sound.samplesPerSec = LoadU32(format + 4);
    sound.bitsPerSample = bits;

    // The format chunk is the first link of the chunk walk.
    if (!SeekFileStream(file, 12, SEEK_SET)) {
        return Refuse(failure, WavFault::NoDataChunk);
    }
    uint32_t size = 0;
    for (;;) {
        uint8_t chunk[8];
        if (!ReadExactly(file, chunk, sizeof chunk)) {
            return Refuse(failure, WavFault::NoDataChunk);
        }
        size = LoadU32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            break;
        }
        // A step past the end of the file makes the next header read fail. In 64 bits: a
        // chunk's size and its pad byte together need more than 32.
        const int64_t step = int64_t{size} + (size & 1u);
        if (!SeekFileStream(file, step, SEEK_CUR)) {
            return Refuse(failure, WavFault::NoDataChunk);
        }
    }

    // In 64 bits: size × 8 wraps in 32 for data chunks of 512 MiB and more.
    sound.frameCount = static_cast<uint32_t>(uint64_t{size} * 8u / bits / channels);
    sound.byteCount = size;

    // Refuse a size the file cannot hold before allocating it, so that a few bytes
    // declaring 4 GiB never cost 4 GiB.
    const int64_t position = FileStreamPosition(file);
    if (position < 0 || fileBytes < static_cast<uint64_t>(position) ||
        fileBytes - static_cast<uint64_t>(position) < size) {
        return Refuse(failure, WavFault::DataPastEnd, size);
    }

    sound.data = AllocSampleBlock(size);
    if (sound.data == nullptr) {
        return Refuse(failure, WavFault::NoMemory, size);
    }
    if (!ReadExactly(file, sound.data, size)) {
        failure.error = std::ferror(file) != 0 ? errno : 0;
        return Refuse(failure, WavFault::DataCutShort);
    }
    return true;
}

bool ReadWavFile(const std::string& path, PcmSound& sound, WavReadFailure* failure) {
    sound.data = nullptr;
    sound.readPos = 0;
    WavReadFailure why;
    uint64_t fileBytes = 0;
    // An entry that is no regular file is refused without a system error.
    errno = 0;
    FILE* file = OpenRegularFileForReading(path, &fileBytes);
    if (file == nullptr) {
        why.fault = WavFault::CannotOpen;
        why.error = errno;
        if (failure != nullptr) {
            *failure = why;
        }
        return false;
    }
    const bool read = ReadOpenWav(file, fileBytes, sound, why);
    std::fclose(file);
    if (!read) {
        ReleasePcmSound(sound);
    }
    if (failure != nullptr) {
        *failure = why;
    }
    return read;
}

std::string DescribeWavFailure(const WavReadFailure& failure) {
    const std::string value = std::to_string(failure.value);
    switch (failure.fault) {
    case WavFault::None:
        return "read";
    case WavFault::CannotOpen:
        return failure.error != 0 ? "cannot open: " + FailureReasonText(failure.error)
                                  : "not a regular file";
    case WavFault::NotRiffWave:
        return "not a RIFF WAVE file";
    case WavFault::NoFormatChunk:
        return "no format chunk after the RIFF header";
    case WavFault::FormatCutShort:
        return "format chunk cut short";
    case WavFault::NotPcm:
        return "format tag " + value + ": only PCM is read";
    case WavFault::Channels:
        return value + " channels: only 1 and 2 are read";
    case WavFault::BitsPerSample:
        return value + "-bit samples: only 8 and 16 are read";
    case WavFault::NoDataChunk:
        return "no data chunk";
    case WavFault::DataPastEnd:
        return "data chunk of " + value + " bytes runs past the end of the file";
    case WavFault::NoMemory:
        return "not enough memory for " + value + " bytes of samples";
    case WavFault::DataCutShort:
        return failure.error != 0 ? "cannot read: " + FailureReasonText(failure.error)
                                  : "data cut short";
    }
    return "unknown fault";
}

// A data chunk's 16-bit samples are little-endian, as this machine's are: they are copied as
// they are stored.
static_assert(std::endian::native == std::endian::little, "16-bit samples are copied as stored");

uint32_t PullSamples16(PcmSound& sound, uint32_t capacityBytes, int16_t* destination) {
    const uint32_t remaining =
        sound.readPos < sound.byteCount ? sound.byteCount - sound.readPos : 0;
    if (sound.bitsPerSample == 16) {
        const uint32_t n = capacityBytes < remaining ? capacityBytes : remaining;
        if (n > 0) {
            std::memcpy(destination, sound.data + sound.readPos, n);
            sound.readPos += n;
        }
        return n;
    }
    if (sound.bitsPerSample == 8) {
        const uint32_t half = capacityBytes / 2;
        const uint32_t k = half < remaining ? half : remaining;
        // A local pointer: the stores cannot then be taken to change where the bytes are read.
        const uint8_t* source = sound.data + sound.readPos;
        for (uint32_t i = 0; i < k; ++i) {
            destination[i] = static_cast<int16_t>((source[i] - 128) * 256);
        }
        sound.readPos += k;
        return 2 * k;
    }
    return 0;
}
