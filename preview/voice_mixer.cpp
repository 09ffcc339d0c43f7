/*
 * Adds the sum of the playing voices to output regions, frame by frame. MixIntoBuffer takes
 * mixerLock once for a region and picks the 8-bit or 16-bit loop; at the start of each frame that
 * loop calls MixOneFrame for the sum and then AdvanceVoices to move the voices on. StartVoice,
 * StopVoice and VoicePosition use the same table under the same lock, so their effect falls
 * between regions and not inside one. MixOneFrame, AdvanceVoices and FindVoice take no lock and
 * rely on their caller to hold it. StartVoiceMixer has to succeed before a voice can start.
 */
#include "preview/voice_mixer.h"

#include <cstdlib>
#include <cstring>

VoiceMixer voiceMixer;
int32_t voiceIdCounter = 1;

// The buffer clamp stays one step inside the frame clamp of 16-bit output.
static constexpr int32_t bufferLimit16 = 32766;

static bool IsPlayableFormat(int32_t channels, int32_t rate, int32_t bits, int32_t count) {
    // A rate above the voice rate would give a step of 0 and voices that never end.
    return (channels == 1 || channels == 2) && rate > 0 && rate <= VoiceRate &&
           (bits == 8 || bits == 16) && count >= 1;
}

bool StartVoiceMixer(int32_t channels, int32_t rate, int32_t bits, int32_t count) {
    if (!IsPlayableFormat(channels, rate, bits, count)) {
        return false;
    }
    std::lock_guard<std::mutex> hold(voiceMixer.mixerLock);
    // A second start would orphan the table and the voices sounding on it.
    if (voiceMixer.mixerRunning.load(std::memory_order_relaxed)) {
        return false;
    }
    // Zeroed memory makes each slot free, since FindFreeSlot looks for inUse equal to 0. No mixer
    // field is written before this succeeds, so a failure leaves the old values.
    Voice* voices = static_cast<Voice*>(std::calloc(static_cast<size_t>(count), sizeof(Voice)));
    if (voices == nullptr) {
        return false;
    }
    voiceMixer.outputChannels = channels;
    voiceMixer.outputRate = rate;
    voiceMixer.outputBits = bits;
    voiceMixer.voiceCount = count;
    // Integer division: output at 22050 Hz gives 2, so every second voice frame is skipped; 44100
    // Hz gives 1.
    voiceMixer.step = VoiceRate / rate;
    voiceMixer.maxAmplitude = bits == 8 ? 127 : 32767;
    voiceMixer.voices = voices;
    // Relaxed order is enough because the flag publishes nothing: the other fields are read under
    // mixerLock, which this function still holds.
    voiceMixer.mixerRunning.store(true, std::memory_order_relaxed);
    return true;
}

// Waits on the lock for a region being mixed, so the table is not freed under it. With voiceCount
// at 0 the searches end at once and never touch the null table.
void ReleaseVoiceMixer() {
    std::lock_guard<std::mutex> hold(voiceMixer.mixerLock);
    voiceMixer.mixerRunning.store(false, std::memory_order_relaxed);
    std::free(voiceMixer.voices);
    voiceMixer.voices = nullptr;
    voiceMixer.voiceCount = 0;
}

// Builds the value from single bytes, so neither alignment nor the machine's byte order matters.
// The cast brings back the sign: FF FF is 65535 and becomes -1.
static int16_t LoadLittle16(const uint8_t* bytes) {
    return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
}

static void StoreLittle16(uint8_t* bytes, int32_t value) {
    bytes[0] = static_cast<uint8_t>(value & 0xFF);
    bytes[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Takes 64 bits so that a voice sum is limited before it is narrowed, not after.
static int32_t Clamp(int64_t value, int32_t low, int32_t high) {
    return static_cast<int32_t>(value < low ? low : (value > high ? high : value));
}

static void MixInto8(uint8_t* region, uint32_t bytes) {
    const int32_t channels = voiceMixer.outputChannels;
    uint8_t frame[2];
    int32_t r = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
        if (r == 0) {
            MixOneFrame(frame);
            AdvanceVoices();
        }
        // Both bytes are centred on 128, so one centre is taken off: 200 + 200 - 128 = 272,
        // limited to 255. Over silence (128) the frame byte comes through unchanged.
        region[i] = static_cast<uint8_t>(Clamp(region[i] + frame[r] - 128, 1, 255));
        if (++r == channels) {
            r = 0;
        }
    }
}

static void MixInto16(uint8_t* region, uint32_t bytes) {
    const int32_t channels = voiceMixer.outputChannels;
    const uint32_t samples = bytes / 2;
    // Mono output fills only the first two bytes, while the copy below takes all four; the zeros
    // keep the rest defined.
    uint8_t frameBytes[2 * sizeof(int16_t)] = {};
    int16_t frame[2];
    int32_t r = 0;
    for (uint32_t i = 0; i < samples; ++i) {
        if (r == 0) {
            MixOneFrame(frameBytes);
            // Called after the frame is taken, so a new voice is heard from its frame 0.
            AdvanceVoices();
            std::memcpy(frame, frameBytes, sizeof frame);
        }
        uint8_t* sample = region + 2 * static_cast<size_t>(i);
        // Two 16-bit values cannot overflow 32 bits: 30000 + 10000 = 40000, which the clamp brings
        // to 32766.
        const int32_t v = LoadLittle16(sample) + frame[r];
        StoreLittle16(sample, Clamp(v, -bufferLimit16, bufferLimit16));
        if (++r == channels) {
            r = 0;
        }
    }
}

void MixIntoBuffer(uint8_t* region, uint32_t bytes) {
    if (!voiceMixer.mixerRunning.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard<std::mutex> hold(voiceMixer.mixerLock);
    // A release may have come between the look and the lock; the region must stay as it is.
    if (!voiceMixer.mixerRunning.load(std::memory_order_relaxed)) {
        return;
    }
    if (voiceMixer.outputBits == 8) {
        MixInto8(region, bytes);
    } else {
        MixInto16(region, bytes);
    }
}

static bool Sounding(const Voice& voice) {
    return voice.inUse != 0 && voice.playing > 0;
}

// 64 bits: the sum of many voices at full level would wrap a 32-bit sum.
static int64_t SumChannel(int32_t channel) {
    const Voice* voices = voiceMixer.voices;
    const int32_t count = voiceMixer.voiceCount;
    const bool mono = voiceMixer.outputChannels == 1;
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Voice& voice = voices[i];
        // The length test keeps the read below inside the samples. A voice started with length 0
        // adds nothing here, and AdvanceVoices then ends it.
        if (!Sounding(voice) || voice.position >= voice.length) {
            continue;
        }
        // size_t: twice a frame index near the 32-bit limit does not fit 32 bits.
        const int16_t* at = voice.samples + 2 * static_cast<size_t>(voice.position);
        sum += mono ? (at[0] + at[1]) / 2 : at[channel];
    }
    return sum;
}

void MixOneFrame(uint8_t* frame) {
    const int32_t limit = voiceMixer.maxAmplitude;
    const bool eightBit = voiceMixer.outputBits == 8;
    for (int32_t c = 0; c < voiceMixer.outputChannels; ++c) {
        int64_t v = SumChannel(c);
        if (eightBit) {
            v >>= 8;  // arithmetic: rounds toward minus infinity
        }
        // Limits the whole sum, not each voice, so 30000 + 30000 - 30000 passes as 30000. In 8-bit
        // output a sum of -40000 is shifted to -157, limited to -127 and stored as 1.
        const int32_t clamped = Clamp(v, -limit, limit);
        if (eightBit) {
            frame[c] = static_cast<uint8_t>(clamped + 128);
        } else {
            const int16_t sample = static_cast<int16_t>(clamped);
            std::memcpy(frame + c * sizeof sample, &sample, sizeof sample);
        }
    }
}

void AdvanceVoices() {
    const int32_t step = voiceMixer.step;
    for (int32_t i = 0; i < voiceMixer.voiceCount; ++i) {
        Voice& voice = voiceMixer.voices[i];
        if (!Sounding(voice)) {
            continue;
        }
        // 64 bits: a position near the 32-bit limit plus the step would wrap.
        const int64_t next = int64_t{voice.position} + step;
        // Tested before the end, so a loopEnd equal to length still loops. Any overshoot is
        // dropped: with step 2, loopStart 100 and loopEnd 200, position 199 goes to 100, not 101.
        if (voice.loopEnd > 0 && next >= voice.loopEnd) {
            voice.position = voice.loopStart;
        } else if (next >= voice.length) {
            voice.playing = 0;
            // Frees the slot for the next StartVoice; from here on FindVoice no longer finds the
            // id.
            voice.inUse = 0;
        } else {
            voice.position = static_cast<int32_t>(next);
        }
    }
}

// A released mixer has no slots, so a start or stop that raced the release finds none.
static Voice* FindFreeSlot() {
    for (int32_t i = 0; i < voiceMixer.voiceCount; ++i) {
        if (voiceMixer.voices[i].inUse == 0) {
            return &voiceMixer.voices[i];
        }
    }
    return nullptr;
}

Voice* FindVoice(int32_t id) {
    for (int32_t i = 0; i < voiceMixer.voiceCount; ++i) {
        Voice& voice = voiceMixer.voices[i];
        // An ended voice leaves its id in the slot, so the id alone is not enough.
        if (voice.inUse != 0 && voice.id == id) {
            return &voice;
        }
    }
    return nullptr;
}

int32_t StartVoice(int32_t length, const int16_t* samples) {
    if (!voiceMixer.mixerRunning.load(std::memory_order_relaxed)) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(voiceMixer.mixerLock);
    Voice* voice = FindFreeSlot();
    if (voice == nullptr) {
        return -1;
    }
    // Counted up before use, so the first voice gets 2. A start that finds no slot uses up no id.
    ++voiceIdCounter;
    voice->inUse = 1;
    voice->id = voiceIdCounter;
    voice->playing = 1;
    voice->samples = samples;
    voice->length = length;
    voice->position = 0;
    voice->loopStart = 0;
    voice->loopEnd = 0;
    return voice->id;
}

void StopVoice(int32_t id, bool release) {
    if (!voiceMixer.mixerRunning.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard<std::mutex> hold(voiceMixer.mixerLock);
    Voice* voice = FindVoice(id);
    if (voice == nullptr) {
        return;
    }
    if (release) {
        voice->inUse = 0;
        voice->playing = 0;
    }
}

// Needs no look at mixerRunning: after a release there are no slots to search, and the answer is
// -1.
int32_t VoicePosition(int32_t id) {
    std::lock_guard<std::mutex> hold(voiceMixer.mixerLock);
    const Voice* voice = FindVoice(id);
    return voice != nullptr ? voice->position : -1;
}
