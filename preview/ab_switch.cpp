#include "preview/ab_switch.h"

#include "preview/voice_mixer.h"

#include <mutex>

namespace {

// The loop the voice runs: a single frame between the bounds would leave nothing to hear, so
// a range shorter than two frames falls back to the whole sound.
void ApplyLoop(AbSwitch& ab, Voice& voice) {
    if (ab.loopEnd - ab.loopStart < 2) {
        ab.loopStart = 0;
        ab.loopEnd = ab.length;
    }
    voice.loopStart = ab.loopStart;
    voice.loopEnd = ab.loopEnd;
    if (voice.position < ab.loopStart || voice.position >= ab.loopEnd) {
        voice.position = ab.loopStart;
    }
}

// Runs change on the voice under the lock, between two mixed regions; the frame the voice was
// at when it took effect, or -1.
template <typename Change>
int32_t ChangeVoice(AbSwitch& ab, Change change) {
    if (!voiceMixer.mixerRunning.load(std::memory_order_relaxed)) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(voiceMixer.mixerLock);
    Voice* voice = FindVoice(ab.voiceId);
    if (voice == nullptr) {
        return -1;
    }
    const int32_t at = voice->position;
    change(*voice);
    return at;
}

bool InVoiceFormat(const PcmSound& sound) {
    return sound.data != nullptr && sound.channels == 2 && sound.bitsPerSample == 16 &&
           sound.samplesPerSec == 44100;
}

}  // namespace

bool AbLengthsMatch(const PcmSound& a, const PcmSound& b) {
    if (!InVoiceFormat(a) || !InVoiceFormat(b)) {
        return false;
    }
    const uint32_t longer = a.frameCount > b.frameCount ? a.frameCount : b.frameCount;
    const uint32_t shorter = a.frameCount > b.frameCount ? b.frameCount : a.frameCount;
    return longer - shorter <= kAbLengthTolerance;
}

bool StartAbSwitch(AbSwitch& ab, const PcmSound& a, const PcmSound& b, int32_t side) {
    ab = AbSwitch{};
    const uint32_t frames = a.frameCount < b.frameCount ? a.frameCount : b.frameCount;
    // The mixer counts frames in signed 32 bits; a loop needs two frames at least.
    if (!AbLengthsMatch(a, b) || frames < 2 || frames > 0x7FFFFFFFu) {
        return false;
    }
    ab.samples[SideA] = reinterpret_cast<const int16_t*>(a.data);
    ab.samples[SideB] = reinterpret_cast<const int16_t*>(b.data);
    ab.length = static_cast<int32_t>(frames);
    ab.heard = side == SideB ? SideB : SideA;
    ab.loopEnd = ab.length;
    // Started on one side and looped before the stream mixes it, so that it never ends.
    ab.voiceId = StartVoice(ab.length, ab.samples[ab.heard]);
    if (ab.voiceId < 0) {
        return false;
    }
    if (ChangeVoice(ab, [&](Voice& voice) { ApplyLoop(ab, voice); }) < 0) {
        ab.voiceId = -1;
        return false;
    }
    return true;
}

void StopAbSwitch(AbSwitch& ab) {
    if (ab.voiceId >= 0) {
        StopVoice(ab.voiceId, true);
        ab.voiceId = -1;
    }
}

int32_t SwitchAbSide(AbSwitch& ab, int32_t side) {
    const int32_t chosen = side == SideB ? SideB : SideA;
    const int32_t at = ChangeVoice(ab, [&](Voice& voice) { voice.samples = ab.samples[chosen]; });
    if (at >= 0) {
        ab.heard = chosen;
    }
    return at;
}

int32_t SeekAbSwitch(AbSwitch& ab, int64_t frame) {
    return ChangeVoice(ab, [&](Voice& voice) {
        // A seek stays inside the loop, so that what is heard is always the looped range.
        int64_t clamped = frame < ab.loopStart ? ab.loopStart : frame;
        if (clamped >= ab.loopEnd) {
            clamped = ab.loopEnd - 1;
        }
        voice.position = static_cast<int32_t>(clamped);
    });
}

int32_t SetAbLoopStart(AbSwitch& ab) {
    return ChangeVoice(ab, [&](Voice& voice) {
        ab.loopStart = voice.position;
        if (ab.loopEnd <= ab.loopStart) {
            ab.loopEnd = ab.length;
        }
        ApplyLoop(ab, voice);
    });
}

int32_t SetAbLoopEnd(AbSwitch& ab) {
    return ChangeVoice(ab, [&](Voice& voice) {
        ab.loopEnd = voice.position;
        if (ab.loopEnd <= ab.loopStart) {
            ab.loopStart = 0;
        }
        ApplyLoop(ab, voice);
    });
}

int32_t ClearAbLoop(AbSwitch& ab) {
    return ChangeVoice(ab, [&](Voice& voice) {
        ab.loopStart = 0;
        ab.loopEnd = ab.length;
        ApplyLoop(ab, voice);
    });
}

int32_t AbPosition(const AbSwitch& ab) { return VoicePosition(ab.voiceId); }

bool AbLoopSet(const AbSwitch& ab) { return ab.loopStart != 0 || ab.loopEnd != ab.length; }
