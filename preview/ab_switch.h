// Listening to two versions of one sound at the same instant: a single looping voice whose
// samples are exchanged between A and B under the mixer's lock, so that the position runs on
// without a jump and the other version is heard from the next mixed frame.
#pragma once

#include "batch/pcm_sound.h"

#include <cstdint>

enum AbSide : int32_t {
    SideA = 0,
    SideB = 1,
};

struct AbSwitch {
    const int16_t* samples[2] = {nullptr, nullptr};  // A and B in the voice format, borrowed
    int32_t length = 0;                              // frames both of them hold
    int32_t voiceId = -1;
    int32_t heard = SideA;
    // The looped range, end exclusive; the whole sound when no loop was set.
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
};

// Frames by which two versions may differ in length and still be compared.
constexpr uint32_t kAbLengthTolerance = 1;

// Both sounds in the voice format and no more than kAbLengthTolerance frames apart.
bool AbLengthsMatch(const PcmSound& a, const PcmSound& b);

// Starts side on a voice at frame 0, looping over the whole sound. False when the mixer has
// no free slot, is not running, or the sounds cannot be compared.
bool StartAbSwitch(AbSwitch& ab, const PcmSound& a, const PcmSound& b, int32_t side);
// Releases the voice; the samples are never read again once this returns.
void StopAbSwitch(AbSwitch& ab);

// Each takes effect from the next frame mixed, and returns that frame as it was before the
// change (a seek goes on from elsewhere), or -1 when the voice is gone.
int32_t SwitchAbSide(AbSwitch& ab, int32_t side);
int32_t SeekAbSwitch(AbSwitch& ab, int64_t frame);
// Sets a loop end at or a loop start at the current frame; an end before the start, or a
// start after the end, leaves the other bound at the sound's edge.
int32_t SetAbLoopStart(AbSwitch& ab);
int32_t SetAbLoopEnd(AbSwitch& ab);
int32_t ClearAbLoop(AbSwitch& ab);

// The frame mixed next, or -1 when the voice is gone.
int32_t AbPosition(const AbSwitch& ab);
bool AbLoopSet(const AbSwitch& ab);
