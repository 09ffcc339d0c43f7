// What a sound backend implements, and the ring that every backend plays. Only backends include
// this header.
#pragma once

#include "platform/sound_output.h"

#include <atomic>
#include <cstdint>
#include <string>

// A backend is a device that reads the ring: it calls ReadSoundRing, from whatever thread it
// plays on, for the next bytes it needs.
struct SoundBackend {
    const char* name;
    // Opens the device for the ring's format and keeps its own state in ring->device; the
    // device does not read yet. False when there is no device or it refuses the format, with
    // the reason in failure, in the device's own words where it gives them.
    bool (*open)(SoundRing* ring, std::string& failure);
    // Starts reading the ring.
    bool (*play)(SoundRing* ring);
    // Stops reading; once it returns, the device never reads the ring again.
    void (*stop)(SoundRing* ring);
    // Closes the device and frees ring->device; the ring is stopped.
    void (*close)(SoundRing* ring);
};

struct SoundRing {
    const SoundBackend* backend = nullptr;
    SoundFormat format{};
    uint32_t halfBytes = 0;
    uint32_t ringBytes = 0;  // 2 × halfBytes
    uint8_t* bytes = nullptr;
    void* device = nullptr;  // the backend's own
    void* window = nullptr;  // as handed to OpenSoundRing

    std::atomic<bool> playing{false};
    // Written by the device as it reads; read by tests.
    std::atomic<uint32_t> playPosition{0};
    // Every byte the device has taken since the ring was opened.
    std::atomic<uint64_t> bytesPlayed{0};
    std::atomic<uint32_t> raisedSignals{0};  // one bit per SoundSignal
    std::atomic<bool> waiting{false};        // a thread waits in WaitForSoundRingSignal
    // The halves (bit 0, bit 1) that the writer holds locked and that the device reads right
    // now. Each side announces itself before looking at the other, so they never both go on
    // with the same half.
    std::atomic<uint32_t> writerHalves{0};
    std::atomic<uint32_t> readerHalves{0};
};

// For the device: copies the next bytes from the play position into destination, moving the
// position on and raising a signal each time it arrives at offset 0 or halfBytes. A half that
// the writer holds locked plays as silence. Never blocks and never allocates.
void ReadSoundRing(SoundRing* ring, uint8_t* destination, uint32_t bytes);

// Raises one signal and wakes the waiting thread; never blocks.
void RaiseSoundRingSignal(SoundRing* ring, int signal);

// The byte that silence is made of in the ring's format.
uint8_t SilenceByte(const SoundFormat& format);
