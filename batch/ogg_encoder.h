// Encodes a PcmSound as an Ogg Vorbis file: variable bit rate at one quality for the whole
// job, one logical stream with serial number 1, and the single comment ENCODER=Quillbarrow.exe.
// Every call keeps its state to itself, so several sounds may be encoded at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/pcm_sound.h"

// Why an encoding made no file.
enum class OggFault {
    None,
    CannotCreate,  // error holds the system's reason
    CannotWrite,   // error holds the system's reason (a full disk: ENOSPC)
    Refused,       // libvorbis takes no such rate, channel count or quality
    EncoderFailed,
    Stopped,
    ReplacesItsSource,  // refused before anything was written: the .ogg is the source file
};

struct OggEncodeFailure {
    OggFault fault = OggFault::None;
    int error = 0;
};

// Writes sound to oggPath at quality. The file appears under that name only once it is complete:
// the stream goes to a file without a name in the same folder, which takes oggPath's place after
// the end-of-stream page was written and the file closed without error; a file it replaces
// passes on its permission bits (and its owner, where allowed). On false (the file could not
// be created or written, libvorbis refused the rate, the channels or the quality, or stop was
// seen), and when the process is killed meanwhile, a file already at oggPath is left as it
// was and nothing new remains.
// stop is polled before every piece of input; percent goes 0, then the share of the
// sound's bytes consumed after each piece, then 100 on every way out. The sound's data
// stays the caller's; readPos ends at byteCount after a complete encoding. On false, failure,
// when given, says why.
bool EncodeOggVorbis(const std::string& oggPath, PcmSound& sound, float quality,
                     const std::atomic<bool>& stop, std::atomic<int32_t>& percent,
                     OggEncodeFailure* failure = nullptr);

// The share of the sound consumed so far, readPos × 100 / byteCount rounded down, without
// overflow; 100 for a sound without samples.
int32_t ComputeEncodePercent(const PcmSound& sound);

// One line for a person, naming the file as shownOggPath: "cannot create sub/x.ogg: Permission
// denied", "stopped".
std::string DescribeOggFailure(const OggEncodeFailure& failure, const std::string& shownOggPath);

// The same stream into memory, byte for byte what the file at that quality would hold, for
// listening to a quality before converting at it. ogg is replaced on success and emptied on
// false (no memory for the stream is CannotWrite with ENOMEM); percent and stop as above.
bool EncodeOggVorbisToMemory(PcmSound& sound, float quality, const std::atomic<bool>& stop,
                             std::atomic<int32_t>& percent, std::vector<uint8_t>& ogg,
                             OggEncodeFailure* failure = nullptr);
