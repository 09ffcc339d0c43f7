#include "preview/ogg_loader.h"

// The loader gives the decoder callbacks of its own; the library's tables are not needed.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "platform/failure_reason.h"
#include "platform/file_streams.h"
#include "platform/file_system.h"
#include "platform/sample_memory.h"
#include "preview/sample_bytes.h"
#include "preview/vorbis_header_check.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

constexpr int kReadBytes = 4096;
constexpr int kVorbisLayouts = 8;

// Weights of a downmix to stereo, per channel in Vorbis's order: 2 for a channel that
// belongs to one side, 1 for a centre-type channel (centre, rear centre, LFE) shared by both.
// Each side is its weighted sum divided by the sum of its weights, so it never clips. Above
// eight channels the order means nothing, and every channel goes to both sides alike.
struct DownmixWeights {
    int8_t left[kVorbisLayouts];
    int8_t right[kVorbisLayouts];
};

static const DownmixWeights kDownmixByChannels[kVorbisLayouts + 1] = {
    {},  // one and two channels need no downmix
    {},
    {},
    {{2, 1, 0}, {0, 1, 2}},                                // L C R
    {{2, 0, 2, 0}, {0, 2, 0, 2}},                          // FL FR RL RR
    {{2, 1, 0, 2, 0}, {0, 1, 2, 0, 2}},                    // FL C FR RL RR
    {{2, 1, 0, 2, 0, 1}, {0, 1, 2, 0, 2, 1}},              // FL C FR RL RR LFE
    {{2, 1, 0, 2, 0, 1, 1}, {0, 1, 2, 0, 2, 1, 1}},        // FL C FR SL SR RC LFE
    {{2, 1, 0, 2, 0, 2, 0, 1}, {0, 1, 2, 0, 2, 0, 2, 1}},  // FL C FR SL SR RL RR LFE
};

static int LeftWeight(int channels, int channel) {
    return channels > kVorbisLayouts ? 1 : kDownmixByChannels[channels].left[channel];
}

static int RightWeight(int channels, int channel) {
    return channels > kVorbisLayouts ? 1 : kDownmixByChannels[channels].right[channel];
}

// Turns the frames of one request into stereo frames; returns the bytes written.
static size_t DownmixToStereo(const uint8_t* decoded, size_t bytes, int channels, uint8_t* stereo) {
    int leftTotal = 0;
    int rightTotal = 0;
    for (int c = 0; c < channels; ++c) {
        leftTotal += LeftWeight(channels, c);
        rightTotal += RightWeight(channels, c);
    }
    const size_t frameBytes = 2 * static_cast<size_t>(channels);
    const size_t frames = bytes / frameBytes;
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t* frame = decoded + f * frameBytes;
        int32_t left = 0;
        int32_t right = 0;
        for (int c = 0; c < channels; ++c) {
            const int32_t sample = LoadS16(frame + 2 * c);
            left += LeftWeight(channels, c) * sample;
            right += RightWeight(channels, c) * sample;
        }
        StoreS16(stereo + 4 * f, left / leftTotal);
        StoreS16(stereo + 4 * f + 2, right / rightTotal);
    }
    return frames * 4;
}

// The sound's fields describe one format for the whole file, so every link must share it.
static bool LinksAgree(OggVorbis_File& decoder, const vorbis_info& first) {
    const long links = ov_streams(&decoder);
    for (long i = 0; i < links; ++i) {
        const vorbis_info* link = ov_info(&decoder, static_cast<int>(i));
        if (link == nullptr || link->channels != first.channels || link->rate != first.rate) {
            return false;
        }
    }
    return true;
}

// Decodes in requests of kReadBytes. Holes are skipped; whatever the stream yields beyond
// the declared length is dropped, and what it falls short of stays silent.
static void DecodeInto(OggVorbis_File& decoder, int fileChannels, PcmSound& sound) {
    uint8_t decoded[kReadBytes];
    uint8_t stereo[kReadBytes];
    uint64_t offset = 0;
    while (offset < sound.byteCount) {
        const uint64_t room = sound.byteCount - offset;
        // Straight into the sound while a whole request fits there: no copy of the samples.
        // The last request, and all of a file that is mixed down, go through a buffer.
        const bool direct = fileChannels <= 2 && room >= kReadBytes;
        uint8_t* into = direct ? sound.data + offset : decoded;
        int section = 0;
        const long n =
            ov_read(&decoder, reinterpret_cast<char*>(into), kReadBytes, 0, 2, 1, &section);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            continue;
        }
        size_t count = static_cast<size_t>(n);
        if (direct) {
            offset += count;
            continue;
        }
        const uint8_t* bytes = decoded;
        if (fileChannels > 2) {
            count = DownmixToStereo(decoded, count, fileChannels, stereo);
            bytes = stereo;
        }
        const size_t copied = count < room ? count : static_cast<size_t>(room);
        std::memcpy(sound.data + offset, bytes, copied);
        offset += copied;
    }
    std::memset(sound.data + offset, 0, static_cast<size_t>(sound.byteCount - offset));
}

// The most frames a file of fileBytes bytes can decode to: every audio packet takes at least
// one byte and one lacing value, and gives at most 4096 frames (half of two blocks of 8192).
static uint64_t MostFramesIn(uint64_t fileBytes) { return fileBytes / 2 * 4096; }

static bool LoadOpenOgg(OggVorbis_File& decoder, uint64_t fileBytes, PcmSound& sound,
                        const char*& why) {
    const vorbis_info* info = ov_info(&decoder, -1);
    if (info == nullptr || info->channels < 1) {
        why = "no channels to decode";
        return false;
    }
    if (!LinksAgree(decoder, *info)) {
        why = "its links differ in channels or rate";
        return false;
    }
    const ogg_int64_t total = ov_pcm_total(&decoder, -1);
    const int32_t channels = info->channels > 2 ? 2 : info->channels;
    const uint64_t frameBytes = 2 * static_cast<uint64_t>(channels);
    // Refused rather than wrapped: the byte count of a sound is 32-bit. And a length the file
    // cannot hold is a lie of its last page: believed, a few bytes would cost gigabytes.
    if (total < 0 ||
        static_cast<uint64_t>(total) > std::numeric_limits<uint32_t>::max() / frameBytes ||
        static_cast<uint64_t>(total) > MostFramesIn(fileBytes)) {
        why = total < 0 ? "its length cannot be read" : "too long to hold in memory";
        return false;
    }
    const uint64_t byteCount = static_cast<uint64_t>(total) * frameBytes;

    sound.readPos = 0;
    sound.channels = channels;
    sound.samplesPerSec = static_cast<uint32_t>(info->rate);
    sound.bitsPerSample = 16;
    sound.frameCount = static_cast<uint32_t>(total);
    sound.byteCount = static_cast<uint32_t>(byteCount);
    sound.data = AllocSampleBlock(byteCount);
    if (sound.data == nullptr) {
        why = "not enough memory";
        return false;
    }
    DecodeInto(decoder, info->channels, sound);
    return true;
}

// A file is read through our own calls rather than ov_open's: where the library was built
// against another C library than the program's, a FILE of ours means nothing to its calls.
static size_t ReadFromFile(void* into, size_t size, size_t count, void* file) {
    return std::fread(into, size, count, static_cast<FILE*>(file));
}

static int SeekInFile(void* file, ogg_int64_t offset, int origin) {
    return SeekFileStream(static_cast<FILE*>(file), offset, origin) ? 0 : -1;
}

static int CloseFile(void* file) { return std::fclose(static_cast<FILE*>(file)); }

static long FilePosition(void* file) {
    return static_cast<long>(FileStreamPosition(static_cast<FILE*>(file)));
}

constexpr ov_callbacks kFileCalls = {ReadFromFile, SeekInFile, CloseFile, FilePosition};

// A stream held in memory, read where it lies.
struct OggBytesReader {
    const std::vector<uint8_t>* bytes = nullptr;
    size_t position = 0;  // never beyond the end
};

// At the end 0, and errno left alone: the decoder takes a set errno for a failed read.
static size_t ReadFromBytes(void* into, size_t size, size_t count, void* source) {
    OggBytesReader& reader = *static_cast<OggBytesReader*>(source);
    if (size == 0) {
        return 0;
    }
    const size_t left = reader.bytes->size() - reader.position;
    const size_t items = count < left / size ? count : left / size;
    std::memcpy(into, reader.bytes->data() + reader.position, items * size);
    reader.position += items * size;
    return items;
}

static int SeekInBytes(void* source, ogg_int64_t offset, int origin) {
    OggBytesReader& reader = *static_cast<OggBytesReader*>(source);
    const int64_t size = static_cast<int64_t>(reader.bytes->size());
    const int64_t base = origin == SEEK_SET   ? 0
                         : origin == SEEK_CUR ? static_cast<int64_t>(reader.position)
                         : origin == SEEK_END ? size
                                              : -1;
    // Compared before it is added, so that no offset can overflow the sum.
    if (base < 0 || offset < -base || offset > size - base) {
        return -1;
    }
    reader.position = static_cast<size_t>(base + offset);
    return 0;
}

static long BytesPosition(void* source) {
    return static_cast<long>(static_cast<OggBytesReader*>(source)->position);
}

// Nothing to close: the bytes are the caller's.
constexpr ov_callbacks kBytesCalls = {ReadFromBytes, SeekInBytes, nullptr, BytesPosition};

// ov_open's refusals, in a person's words.
static const char* OpenFailure(int code) {
    switch (code) {
        case OV_ENOTVORBIS:
            return "not an Ogg Vorbis file";
        case OV_EBADHEADER:
            return "its Vorbis headers are damaged";
        case OV_EVERSION:
            return "a Vorbis version this decoder cannot read";
        case OV_EREAD:
            return "it could not be read";
        default:
            return "it cannot be opened as Ogg Vorbis";
    }
}

bool LoadOggFile(const std::string& path, PcmSound& sound, std::string* reason) {
    sound.data = nullptr;
    // Zero-filled, so that ov_clear does nothing when ov_open never ran or failed.
    OggVorbis_File decoder;
    std::memset(&decoder, 0, sizeof decoder);
    bool opened = false;
    bool loaded = false;
    uint64_t fileBytes = 0;
    const char* why = nullptr;
    std::string cannotOpen;
    errno = 0;
    FILE* file = OpenRegularFileForReading(path, &fileBytes);
    if (file == nullptr) {
        cannotOpen = errno != 0 ? "cannot open: " + FailureReasonText(errno) : "not a regular file";
        why = cannotOpen.c_str();
    } else {
        const int code = ov_open_callbacks(file, &decoder, nullptr, 0, kFileCalls);
        opened = code >= 0;
        why = opened ? nullptr : OpenFailure(code);
        // The decoder would end the whole program on some crafted files: they are refused
        // before it decodes anything.
        if (opened && !VorbisLinksCanBeDecoded(decoder, file)) {
            why = "its codebooks cannot be set up";
        } else if (opened) {
            loaded = LoadOpenOgg(decoder, fileBytes, sound, why);
        }
    }
    if (!loaded && reason != nullptr) {
        *reason = why != nullptr ? why : "it could not be decoded";
    }
    // Once open, the decoder owns the file and ov_clear closes it.
    ov_clear(&decoder);
    if (file != nullptr && !opened) {
        std::fclose(file);
    }
    if (!loaded) {
        FreeSampleBlock(sound.data);
    }
    return loaded;
}

bool LoadOggBytes(const std::vector<uint8_t>& ogg, PcmSound& sound) {
    sound.data = nullptr;
    if (ogg.empty()) {
        return false;
    }
    OggVorbis_File decoder;
    std::memset(&decoder, 0, sizeof decoder);
    OggBytesReader reader;
    reader.bytes = &ogg;
    const bool opened = ov_open_callbacks(&reader, &decoder, nullptr, 0, kBytesCalls) >= 0;
    // The stream is our own encoder's, one link of known rate and channels, so the check for
    // crafted links that a file gets is not needed.
    const char* why = nullptr;
    const bool loaded = opened && LoadOpenOgg(decoder, ogg.size(), sound, why);
    ov_clear(&decoder);
    if (!loaded) {
        FreeSampleBlock(sound.data);
    }
    return loaded;
}
