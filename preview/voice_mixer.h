// The voice mixer: sounds held wholly in memory in the voice format (signed 16-bit samples, two
// channels interleaved left then right, 44100 frames per second), each played once on one of a
// fixed number of slots, and summed frame by frame into output buffers of the stream's format.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// The voice format, and the stream that plays the voices: a half of the ring is a tenth of a
// second, and four voices may sound at once.
inline constexpr int32_t VoiceChannels = 2;
inline constexpr int32_t VoiceRate = 44100;
inline constexpr int32_t VoiceBits = 16;
inline constexpr int32_t VoiceFramesPerHalf = VoiceRate / 10;
inline constexpr int32_t VoiceSlots = 4;

// One slot of the table.
struct Voice {
    int32_t inUse;           // the slot is taken
    int32_t id;              // what StartVoice returned for this voice
    int32_t length;          // frames in samples
    const int16_t* samples;  // the caller's, never copied or freed here
    int32_t position;        // the frame the voice contributes next
    int32_t playing;         // contributes while above 0
    // With loopEnd above 0 the voice goes back to loopStart instead of reaching loopEnd, and
    // never ends by itself; StartVoice leaves both 0.
    int32_t loopStart;
    int32_t loopEnd;
};

struct VoiceMixer {
    std::atomic<bool> mixerRunning{false};  // read without the lock at the start of each call
    std::mutex mixerLock;                   // guards the voice table
    int32_t outputChannels = 0;             // 1 or 2
    int32_t outputRate = 0;
    int32_t outputBits = 0;    // 8 or 16
    int32_t maxAmplitude = 0;  // 127 for 8-bit output, 32767 otherwise
    int32_t step = 0;          // voice frames per output frame
    int32_t voiceCount = 0;
    Voice* voices = nullptr;  // voiceCount slots, allocated zero-filled at the start
};

extern VoiceMixer voiceMixer;
// Holds 1 when the program starts and is never reset; changes only under mixerLock.
extern int32_t voiceIdCounter;

// False when the table cannot be allocated; the mixer then stays not running. Also false, with
// the mixer left as it was, for a format it cannot play (channels other than 1 or 2, bits other
// than 8 or 16, a rate outside 1 to 44100, no slot) and when it is running already.
bool StartVoiceMixer(int32_t channels, int32_t rate, int32_t bits, int32_t count);
void ReleaseVoiceMixer();

// Adds the sum of every sounding voice into a region of output bytes that holds whole frames,
// taking the lock once for the region. Leaves the region alone while the mixer is not running.
void MixIntoBuffer(uint8_t* region, uint32_t bytes);
// One output frame computed from the voices: outputChannels samples, each an unsigned byte
// for 8-bit output or a signed 16-bit sample in this machine's order otherwise.
void MixOneFrame(uint8_t* frame);
void AdvanceVoices();

// The new voice's id, or -1 when the mixer is not running or every slot is in use.
int32_t StartVoice(int32_t length, const int16_t* samples);
// With release, the slot is free at once and its samples are never read again once this
// returns; without, the voice goes on to its end.
void StopVoice(int32_t id, bool release);

// The slot in use that holds voice id, or none; called under mixerLock.
Voice* FindVoice(int32_t id);

// The frame that voice id contributes next, or -1 when no slot in use holds that id (it ended,
// was released, or never started).
int32_t VoicePosition(int32_t id);
