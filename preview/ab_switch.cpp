#include "preview/ab_switch.h"

#include "preview/sample_bytes.h"
#include "preview/sound_stream.h"
#include "preview/voice_mixer.h"

#include <cmath>

namespace {

constexpr int32_t kUnity = 1 << 15;
constexpr uint32_t kFrameBytes = 4;

bool InVoiceFormat(const PcmSound& sound) {
    return sound.data != nullptr && sound.channels == 2 && sound.bitsPerSample == 16 &&
           sound.samplesPerSec == VoiceRate;
}

// A raised cosine: its ends meet both heads without a corner. The gains of the head fading out
// and the one fading in add up to unity exactly, so that two equal heads mix to themselves
// bit for bit.
void MakeFadeGains(std::vector<int32_t>& gains) {
    gains.resize(kAbFadeFrames);
    const double pi = std::acos(-1.0);
    for (int32_t i = 0; i < kAbFadeFrames; ++i) {
        const double rising = 0.5 - 0.5 * std::cos(pi * (i + 0.5) / kAbFadeFrames);
        gains[static_cast<size_t>(i)] = static_cast<int32_t>(std::lround(rising * kUnity));
    }
}

int32_t SampleAt(const AbSwitch& ab, const int16_t* samples, int32_t position, int channel) {
    if (position < 0 || position >= ab.length) {
        return 0;  // a head fading out past the end of the sound fades out of silence
    }
    return samples[2 * static_cast<size_t>(position) + static_cast<size_t>(channel)];
}

// At most one crossfade runs at a time: a change asked for during one starts when it ends,
// and the loop's seam starts a crossfade of its own one fade before the loop's end.
void BeginChange(AbSwitch& ab) {
    if (ab.fadeDone >= 0) {
        return;
    }
    const bool atSeam = ab.position >= ab.loopEnd - kAbFadeFrames;
    int32_t to = -1;
    if (ab.pending) {
        ab.pending = false;
        ab.appliedSerial = ab.pendingSerial;
        // At the seam the one crossfade goes round the loop too.
        to = ab.pendingPosition >= 0 ? ab.pendingPosition : atSeam ? ab.loopStart : ab.position;
        ab.fadeSide = ab.side;
        ab.side = ab.pendingSide;
    } else if (atSeam) {
        to = ab.loopStart;
        ab.fadeSide = ab.side;
    } else {
        return;
    }
    ab.fadeSamples = ab.headSamples;
    ab.headSamples = ab.samples[ab.side];
    ab.fadePosition = ab.position;
    ab.position = to;
    ab.fadeDone = 0;
}

void MixFrames(AbSwitch& ab, uint32_t firstFrame, uint8_t* region, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
        BeginChange(ab);
        for (int channel = 0; channel < 2; ++channel) {
            int32_t value = SampleAt(ab, ab.headSamples, ab.position, channel);
            if (ab.fadeDone >= 0) {
                const int32_t in = ab.fadeGains[static_cast<size_t>(ab.fadeDone)];
                const int32_t out = SampleAt(ab, ab.fadeSamples, ab.fadePosition, channel);
                // Arithmetic shift: rounds alike for every pair of heads.
                value = (out * (kUnity - in) + value * in) >> 15;
            }
            StoreS16(region + kFrameBytes * i + 2 * static_cast<uint32_t>(channel), value);
        }
        const size_t ringFrame = firstFrame + i;
        if (ringFrame < ab.ringPositions.size()) {
            ab.ringPositions[ringFrame] = ab.position;
            ab.ringSerials[ringFrame] = ab.appliedSerial;
        }
        if (ab.fadeDone >= 0) {
            ++ab.fadePosition;
            if (++ab.fadeDone == kAbFadeFrames) {
                ab.fadeDone = -1;
            }
        }
        // A crossfade that runs over the seam: the head wraps without one.
        if (++ab.position >= ab.loopEnd) {
            ab.position = ab.loopStart;
        }
    }
}

void MixAb(void* user, uint32_t offset, uint8_t* region, uint32_t bytes) {
    AbSwitch& ab = *static_cast<AbSwitch*>(user);
    std::lock_guard<std::mutex> hold(ab.lock);
    MixFrames(ab, offset / kFrameBytes, region, bytes / kFrameBytes);
}

// The frame heard now, under the lock: the one the device reads next was mixed a whole half
// ago and is not being written.
int32_t HeardPosition(const AbSwitch& ab, int32_t* serial) {
    if (soundStream.ring == nullptr) {
        return -1;
    }
    const size_t frame = SoundRingPlayPosition(soundStream.ring) / kFrameBytes;
    if (frame >= ab.ringPositions.size()) {
        return -1;
    }
    if (serial != nullptr) {
        *serial = ab.ringSerials[frame];
    }
    return ab.ringPositions[frame];
}

void AskChange(AbSwitch& ab, int32_t side, int32_t position) {
    ab.pending = true;
    ab.pendingSide = side;
    ab.pendingPosition = position;
    ab.pendingSerial = ab.serial;
}

bool TakeLoop(AbSwitch& ab, int32_t start, int32_t end) {
    if (end - start < kAbShortestLoop) {
        return false;
    }
    ab.loopStart = start;
    ab.loopEnd = end;
    return true;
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

bool StartAbSwitch(AbSwitch& ab, const PcmSound& a, const PcmSound& b, int32_t side,
                   const SoundBackend& backend) {
    const uint32_t frames = a.frameCount < b.frameCount ? a.frameCount : b.frameCount;
    // A loop needs room for its seam; positions are signed 32-bit.
    if (ab.running || !AbLengthsMatch(a, b) || frames < static_cast<uint32_t>(kAbShortestLoop) ||
        frames > 0x7FFFFFFFu) {
        return false;
    }
    ab.samples[SideA] = reinterpret_cast<const int16_t*>(a.data);
    ab.samples[SideB] = reinterpret_cast<const int16_t*>(b.data);
    ab.length = static_cast<int32_t>(frames);
    ab.selected = side == SideB ? SideB : SideA;
    ab.serial = 0;
    ab.side = ab.selected;
    ab.headSamples = ab.samples[ab.side];
    ab.fadeSamples = ab.headSamples;
    ab.position = 0;
    ab.fadeDone = -1;
    ab.appliedSerial = 0;
    ab.pending = false;
    ab.loopStart = 0;
    ab.loopEnd = ab.length;
    ab.ringPositions.assign(2 * static_cast<size_t>(kAbFramesPerHalf), 0);
    ab.ringSerials.assign(2 * static_cast<size_t>(kAbFramesPerHalf), 0);
    MakeFadeGains(ab.fadeGains);
    ab.running = StartMixedSoundStream(backend, kAbFramesPerHalf, MixAb, &ab);
    return ab.running;
}

void StopAbSwitch(AbSwitch& ab) {
    if (ab.running) {
        ShutdownSoundStream();
        ab.running = false;
    }
}

int32_t SelectAbSide(AbSwitch& ab, int32_t side) {
    std::lock_guard<std::mutex> hold(ab.lock);
    ab.selected = side == SideB ? SideB : SideA;
    ++ab.serial;
    AskChange(ab, ab.selected, ab.pending ? ab.pendingPosition : -1);
    return ab.serial;
}

bool ReplaceAbSide(AbSwitch& ab, int32_t side, const PcmSound& sound) {
    std::lock_guard<std::mutex> hold(ab.lock);
    const int64_t frames = sound.frameCount;
    if (!InVoiceFormat(sound) || frames < ab.length || frames - ab.length > kAbLengthTolerance) {
        return false;
    }
    const int32_t replaced = side == SideB ? SideB : SideA;
    ab.samples[replaced] = reinterpret_cast<const int16_t*>(sound.data);
    // The head heard takes the new samples only through a change, never mid-sound; one that
    // is pending takes them up already.
    if (!ab.pending && ab.side == replaced) {
        ++ab.serial;
        AskChange(ab, ab.selected, -1);
    }
    return true;
}

void SeekAbSwitch(AbSwitch& ab, int64_t frame) {
    std::lock_guard<std::mutex> hold(ab.lock);
    // A seek stays inside the loop, so that what is heard is always the looped range; its end
    // is the seam's start.
    const int64_t last = ab.loopEnd - kAbFadeFrames - 1;
    const int64_t to = frame < ab.loopStart ? ab.loopStart : frame > last ? last : frame;
    AskChange(ab, ab.selected, static_cast<int32_t>(to));
}

bool SetAbLoopStart(AbSwitch& ab) {
    std::lock_guard<std::mutex> hold(ab.lock);
    const int32_t at = HeardPosition(ab, nullptr);
    if (at < 0) {
        return false;
    }
    return TakeLoop(ab, at, at > ab.loopEnd ? ab.length : ab.loopEnd);
}

bool SetAbLoopEnd(AbSwitch& ab) {
    std::lock_guard<std::mutex> hold(ab.lock);
    const int32_t at = HeardPosition(ab, nullptr);
    if (at < 0) {
        return false;
    }
    return TakeLoop(ab, at < ab.loopStart ? 0 : ab.loopStart, at);
}

void ClearAbLoop(AbSwitch& ab) {
    std::lock_guard<std::mutex> hold(ab.lock);
    ab.loopStart = 0;
    ab.loopEnd = ab.length;
}

bool AbLoopSet(AbSwitch& ab) {
    std::lock_guard<std::mutex> hold(ab.lock);
    return ab.loopStart != 0 || ab.loopEnd != ab.length;
}

void AbLoop(AbSwitch& ab, int32_t& start, int32_t& end) {
    std::lock_guard<std::mutex> hold(ab.lock);
    start = ab.loopStart;
    end = ab.loopEnd;
}

AbHeard AbHeardNow(AbSwitch& ab) {
    std::lock_guard<std::mutex> hold(ab.lock);
    AbHeard heard;
    heard.position = HeardPosition(ab, &heard.serial);
    if (soundStream.ring != nullptr) {
        heard.framesPlayed = SoundRingBytesPlayed(soundStream.ring) / kFrameBytes;
    }
    return heard;
}
