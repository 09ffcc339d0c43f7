// The program's one sound output: a looping ring refilled half by half, by a thread of its
// own, first with silence and then with whatever the voice mixer adds.
#pragma once

#include "platform/sound_output.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct DialogWindow;
struct JoinableThread;

// Writes sound into a region of the ring that the stream has filled with silence; offset is
// where the region starts in the ring, in bytes.
using StreamMix = void (*)(void* user, uint32_t offset, uint8_t* region, uint32_t bytes);

struct SoundStream {
    std::atomic<bool> streamRunning{false};  // read by the stream thread inside streamLock
    std::mutex streamLock;                   // held by the stream thread around each fill
    int32_t outputBits = 0;                  // chooses the silence value
    SoundRing* ring = nullptr;
    uint32_t halfBytes = 0;
    JoinableThread* thread = nullptr;
    // Half signals the thread has dealt with since the start: tells a caller how far the
    // ring has played past a point.
    std::atomic<uint64_t> halvesPassed{0};
    // Why the last start failed, in the device's own words where it gave them, for the user;
    // written and read by the thread that starts the stream.
    std::string startFailure;
    // Set before the thread starts and cleared after it ends: what fills the halves instead
    // of the voice mixer.
    StreamMix mix = nullptr;
    void* mixUser = nullptr;
};

extern SoundStream soundStream;

// Starts the voice mixer, then the ring and its thread. False when either fails; the program
// goes on without sound (the mixer, if it started, stays running).
bool StartSoundStream(const SoundBackend& backend, DialogWindow* window, int32_t channels,
                      int32_t samplesPerSec, int32_t bitsPerSample, int32_t framesPerHalf,
                      int32_t voiceCount);
// A stream of 2 channels, 16 bits and 44100 Hz that mix fills instead of the voice mixer,
// which is not started. False when the ring or its thread cannot start.
bool StartMixedSoundStream(const SoundBackend& backend, int32_t framesPerHalf, StreamMix mix,
                           void* user);
// Stops the ring, waits for the thread, releases the mixer. False when it was not running.
bool ShutdownSoundStream();

bool CreateStreamBuffers(const SoundBackend& backend, DialogWindow* window, int32_t channels,
                         int32_t samplesPerSec, int32_t bitsPerSample, int32_t framesPerHalf);
bool ReleaseStreamBuffers();

bool LockStreamHalf(int half, SoundRegion& first, SoundRegion& second);
bool UnlockStreamHalf(const SoundRegion& first, const SoundRegion& second);
void FillSilence(uint8_t* region, uint32_t bytes);
