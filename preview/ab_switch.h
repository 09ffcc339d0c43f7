// Listening to two versions of one sound at the same instant, on a stream of its own with
// short halves: one position runs on for both, and every change of what is heard (a
// selection, even of the side already heard, a seek, the loop's seam) is one and the same
// short crossfade, placed at the first frame mixed after it was asked for. Nothing in the
// sound then tells whether a selection changed the side, except the two versions themselves.
#pragma once

#include "batch/pcm_sound.h"
#include "platform/sound_output.h"

#include <cstdint>
#include <mutex>
#include <vector>

enum AbSide : int32_t {
    SideA = 0,
    SideB = 1,
};

// Frames by which two versions may differ in length and still be compared.
constexpr uint32_t kAbLengthTolerance = 1;
// The stream's halves: a key is heard at most two halves after it came.
constexpr int32_t kAbFramesPerHalf = 1024;
// The crossfade, 5 ms.
constexpr int32_t kAbFadeFrames = 220;
// The shortest loop, 0.1 s; shorter ones would be mostly seam.
constexpr int32_t kAbShortestLoop = 4410;

// What the device plays at a moment: the frame, and the selection whose crossfade it is in or
// after.
struct AbHeard {
    int32_t position = -1;  // -1 when nothing plays
    int32_t serial = 0;     // 0 before the first selection
    uint64_t framesPlayed = 0;
};

struct AbSwitch {
    const int16_t* samples[2] = {nullptr, nullptr};  // A and B in the voice format, borrowed
    int32_t length = 0;                              // frames both of them hold
    int32_t selected = SideA;                        // the side last asked for
    int32_t serial = 0;                              // the selections asked for so far
    bool running = false;

    // Between the caller and the stream thread, which mixes under the lock.
    std::mutex lock;
    int32_t side = SideA;  // the head heard, or fading in
    int32_t position = 0;
    int32_t fadeSide = SideA;  // the head fading out
    int32_t fadePosition = 0;
    int32_t fadeDone = -1;  // frames of the crossfade mixed; -1 for none
    // What each head reads: a version replaced while heard fades out of the samples it had.
    const int16_t* headSamples = nullptr;
    const int16_t* fadeSamples = nullptr;
    int32_t appliedSerial = 0;
    bool pending = false;  // a change waits for the next frame mixed outside a crossfade
    int32_t pendingSide = SideA;
    int32_t pendingPosition = -1;  // -1: the position runs on
    int32_t pendingSerial = 0;
    // The looped range, end exclusive; the whole sound when no loop was set.
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    // For each frame of the ring, what was mixed into it: the position and the serial.
    std::vector<int32_t> ringPositions;
    std::vector<int32_t> ringSerials;
    std::vector<int32_t> fadeGains;  // kAbFadeFrames rising gains of 1 << 15 in all
};

// Both sounds in the voice format and no more than kAbLengthTolerance frames apart.
bool AbLengthsMatch(const PcmSound& a, const PcmSound& b);

// Opens the listening stream on backend and plays side from frame 0, looping over the whole
// sound. False when the sounds cannot be compared or the stream cannot start.
bool StartAbSwitch(AbSwitch& ab, const PcmSound& a, const PcmSound& b, int32_t side,
                   const SoundBackend& backend);
// Closes the stream; the samples are never read again once this returns.
void StopAbSwitch(AbSwitch& ab);

// Asks for side through the crossfade, whatever is heard now; the selection's serial.
int32_t SelectAbSide(AbSwitch& ab, int32_t side);
// Puts sound in place of a side's version, heard through the crossfade where that side is
// heard, at the position that runs on; the earlier samples must stay valid until the switch
// stops. False, with nothing changed, when sound is not in the voice format or its length
// differs from the switch's by more than kAbLengthTolerance or falls short of it.
bool ReplaceAbSide(AbSwitch& ab, int32_t side, const PcmSound& sound);
// Goes to frame, kept inside the loop, through the crossfade, on the side selected last.
void SeekAbSwitch(AbSwitch& ab, int64_t frame);
// Sets the loop's start, or its end, at the frame heard now. A start after the end, or an end
// before the start, moves the other bound to the sound's edge. False, with nothing changed,
// when the loop would be shorter than kAbShortestLoop.
bool SetAbLoopStart(AbSwitch& ab);
bool SetAbLoopEnd(AbSwitch& ab);
void ClearAbLoop(AbSwitch& ab);
bool AbLoopSet(AbSwitch& ab);
void AbLoop(AbSwitch& ab, int32_t& start, int32_t& end);

// What the device is playing now.
AbHeard AbHeardNow(AbSwitch& ab);
