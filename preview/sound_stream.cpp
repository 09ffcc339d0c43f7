/*
 * Keeps a ring of two halves supplied with sound. A thread waits for the play position to enter
 * one half and refills the other with silence, then with the output of either a caller's callback
 * or the voice mixer. Both start functions choose that source first, then have CreateStreamBuffers
 * open the ring, start the thread and begin playback, and set streamRunning last. Shutdown clears
 * that flag, and stopping the ring is what lets the thread end and be joined.
 */
#include "preview/sound_stream.h"

#include "platform/joinable_thread.h"
#include "preview/voice_mixer.h"

#include <cstdlib>
#include <cstring>

SoundStream soundStream;

namespace {

// The half being played is never the one written: on entering the first half, half 1 is refilled,
// and on entering the second, half 0. A refill therefore has about the playing time of one half to
// finish.
void StreamThread(void* argument) {
    SoundRing* ring = static_cast<SoundRing*>(argument);
    for (;;) {
        int signal = WaitForSoundRingSignal(ring);
        if (signal != SignalEnteredFirstHalf && signal != SignalEnteredSecondHalf) {
            break;  // the ring stopped, or the wait failed
        }
        // The half that the play position has just left.
        int half = signal == SignalEnteredFirstHalf ? 1 : 0;
        {
            // Held from locking the half to unlocking it, so whoever takes streamLock never meets
            // a half-written refill.
            std::lock_guard<std::mutex> lock(soundStream.streamLock);
            SoundRegion first;
            SoundRegion second;
            if (soundStream.streamRunning.load(std::memory_order_relaxed) &&
                LockStreamHalf(half, first, second)) {
                // The half still holds samples from the previous pass, which would otherwise be
                // heard again under the new ones.
                FillSilence(first.data, first.bytes);
                FillSilence(second.data, second.bytes);
                if (soundStream.mix != nullptr) {
                    // The callback gets byte offsets within the ring: half 1 with halfBytes 4096
                    // starts at 4096. A second region exists only where the locked range wraps, so
                    // it begins at offset 0.
                    const uint32_t offset = static_cast<uint32_t>(half) * soundStream.halfBytes;
                    soundStream.mix(soundStream.mixUser, offset, first.data, first.bytes);
                    if (second.bytes != 0) {
                        soundStream.mix(soundStream.mixUser, 0, second.data, second.bytes);
                    }
                } else {
                    MixIntoBuffer(first.data, first.bytes);
                    MixIntoBuffer(second.data, second.bytes);
                }
                UnlockStreamHalf(first, second);
            }
        }
        // Counts signals, not refills: it also advances when the stream is not yet running or the
        // lock failed.
        soundStream.halvesPassed.fetch_add(1, std::memory_order_relaxed);
    }
}

// The whole ring as silence before it first plays.
bool WriteRingSilence(SoundRing* ring, uint32_t ringBytes, int32_t bits) {
    // 8-bit samples are unsigned with their middle at 0x80, while 16-bit ones are signed around 0.
    // The lock may return the ring in two pieces, so the second copy continues in block where the
    // first ended.
    uint8_t* block = static_cast<uint8_t*>(std::malloc(ringBytes));
    if (block == nullptr) {
        return false;
    }
    std::memset(block, bits == 8 ? 0x80 : 0, ringBytes);
    SoundRegion first;
    SoundRegion second;
    bool written = LockSoundRing(ring, 0, ringBytes, first, second);
    if (written) {
        std::memcpy(first.data, block, first.bytes);
        if (first.bytes < ringBytes) {
            std::memcpy(second.data, block + first.bytes, ringBytes - first.bytes);
        }
        written = UnlockSoundRing(ring, first, second);
    }
    std::free(block);
    return written;
}

}  // namespace

bool StartSoundStream(const SoundBackend& backend, DialogWindow* window, int32_t channels,
                      int32_t samplesPerSec, int32_t bitsPerSample, int32_t framesPerHalf,
                      int32_t voiceCount) {
    soundStream.startFailure.clear();
    // The mixer comes up before the ring because the thread calls MixIntoBuffer when no callback
    // is set.
    if (!StartVoiceMixer(channels, samplesPerSec, bitsPerSample, voiceCount)) {
        soundStream.startFailure = "the voice mixer could not start";
        return false;
    }
    soundStream.outputBits = bitsPerSample;
    if (!CreateStreamBuffers(backend, window, channels, samplesPerSec, bitsPerSample,
                             framesPerHalf)) {
        return false;
    }
    // Signals that arrive before this store are passed over, and the ring goes on playing its
    // initial silence.
    soundStream.streamRunning.store(true, std::memory_order_relaxed);
    return true;
}

bool StartMixedSoundStream(const SoundBackend& backend, int32_t framesPerHalf, StreamMix mix,
                           void* user) {
    soundStream.startFailure.clear();
    // Refused before the callback fields are touched, so a stream already running keeps its own.
    if (mix == nullptr || soundStream.ring != nullptr) {
        soundStream.startFailure = mix == nullptr ? "nothing to mix" : "already running";
        return false;
    }
    // Set before the thread exists, since it reads these fields without further setup.
    soundStream.mix = mix;
    soundStream.mixUser = user;
    soundStream.outputBits = 16;
    if (!CreateStreamBuffers(backend, nullptr, VoiceChannels, VoiceRate, VoiceBits, framesPerHalf)) {
        soundStream.mix = nullptr;
        soundStream.mixUser = nullptr;
        return false;
    }
    soundStream.streamRunning.store(true, std::memory_order_relaxed);
    return true;
}

bool CreateStreamBuffers(const SoundBackend& backend, DialogWindow* window, int32_t channels,
                         int32_t samplesPerSec, int32_t bitsPerSample, int32_t framesPerHalf) {
    // A device here is not shared with other programs through a window, so none is needed.
    (void)window;
    std::string& failure = soundStream.startFailure;
    if (soundStream.ring != nullptr || channels <= 0 || bitsPerSample <= 0 ||
        framesPerHalf <= 0) {
        failure = soundStream.ring != nullptr ? "already running" : "no such format";
        return false;
    }
    // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes a frame; mono at 4 bits gives 0 and is refused.
    // Limiting a half to INT32_MAX / 2 keeps the doubled ring size within 32 bits.
    const int64_t blockAlign = int64_t{channels} * bitsPerSample / 8;
    const int64_t halfBytes = int64_t{framesPerHalf} * blockAlign;
    if (blockAlign <= 0 || halfBytes > INT32_MAX / 2) {
        failure = "no such format";
        return false;
    }
    SoundFormat format{channels, samplesPerSec, bitsPerSample};
    SoundRing* ring = OpenSoundRing(backend, format, static_cast<uint32_t>(halfBytes), failure);
    if (ring == nullptr) {
        return false;
    }
    if (!WriteRingSilence(ring, 2 * static_cast<uint32_t>(halfBytes), bitsPerSample)) {
        failure = "the ring could not be filled with silence";
        CloseSoundRing(ring);
        return false;
    }
    // The thread finds the ring and the size of a half through soundStream, so both are in place
    // before it starts and are taken back if it cannot.
    soundStream.ring = ring;
    soundStream.halfBytes = static_cast<uint32_t>(halfBytes);
    soundStream.thread = StartJoinableThread(StreamThread, ring, ThreadPriority::Raised);
    if (soundStream.thread == nullptr) {
        failure = "no thread for the stream";
        soundStream.ring = nullptr;
        soundStream.halfBytes = 0;
        CloseSoundRing(ring);
        return false;
    }
    // Playback begins only when the ring holds silence and a thread is there to refill it.
    PlaySoundRing(ring);
    return true;
}

// False means that no stream was running. The flag is cleared first so that signals still arriving
// during the stop cause no more refills.
bool ShutdownSoundStream() {
    if (!soundStream.streamRunning.load(std::memory_order_relaxed)) {
        return false;
    }
    soundStream.streamRunning.store(false, std::memory_order_relaxed);
    ReleaseStreamBuffers();
    ReleaseVoiceMixer();
    return true;
}

bool ReleaseStreamBuffers() {
    if (soundStream.ring == nullptr) {
        return true;
    }
    // Stopping raises the signal that ends the thread.
    StopSoundRing(soundStream.ring);
    // If the join fails the ring stays open, because the thread may still be using it.
    if (!JoinThread(soundStream.thread)) {
        return false;
    }
    CloseSoundRing(soundStream.ring);
    soundStream.halfBytes = 0;
    soundStream.mix = nullptr;
    soundStream.mixUser = nullptr;
    return true;
}

bool LockStreamHalf(int half, SoundRegion& first, SoundRegion& second) {
    return LockSoundRing(soundStream.ring, static_cast<uint32_t>(half) * soundStream.halfBytes,
                         soundStream.halfBytes, first, second);
}

bool UnlockStreamHalf(const SoundRegion& first, const SoundRegion& second) {
    return UnlockSoundRing(soundStream.ring, first, second);
}

// An empty second region may come without a usable pointer, and memset needs a valid one even for
// 0 bytes.
void FillSilence(uint8_t* region, uint32_t bytes) {
    if (bytes != 0) {
        std::memset(region, soundStream.outputBits == 8 ? 0x80 : 0, bytes);
    }
}
