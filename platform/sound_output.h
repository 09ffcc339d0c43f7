// The sound output: a ring of bytes that a device plays in an endless loop, in one PCM format.
// Program code uses only this header; the backends (SDL2 for the real output, headless for
// tests) live in folders of their own.
//
// The ring's play position moves on by itself once the ring plays. Whenever it enters offset
// 0 or the middle of the ring, and when the ring stops, the ring raises a signal that one
// waiting thread takes. A writer locks a byte range, writes it and unlocks it; the device
// never reads a range while it is locked, and a lock never waits for the device.
#pragma once

#include <cstdint>
#include <string>

struct SoundFormat {
    int32_t channels;       // 1 or 2, interleaved left then right
    int32_t samplesPerSec;  // frames per second
    int32_t bitsPerSample;  // 8 (unsigned, 128 is silence) or 16 (signed little-endian)
};

// The signals, in the order a waiter prefers them when several are raised.
enum SoundSignal : int {
    SignalEnteredFirstHalf = 0,   // the play position entered offset 0
    SignalEnteredSecondHalf = 1,  // the play position entered offset halfBytes
    SignalStopped = 2,            // the ring stopped
};

// A region of the ring handed out by LockSoundRing; bytes 0 and data none for an empty one.
struct SoundRegion {
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
};

struct SoundRing;  // opaque; defined by the layer, played by a backend
struct SoundBackend;

// Opens the device for exactly that format and makes a ring of 2 × halfBytes bytes for it,
// not playing yet, its bytes zero. nullptr when there is no device, the device refuses the
// format, or the ring cannot be made; failure then says why. window is the system's own handle
// of the program's window (an HWND on Windows), for a device that belongs to a window; nullptr
// when there is none, and backends that need none never look at it.
SoundRing* OpenSoundRing(const SoundBackend& backend, const SoundFormat& format, uint32_t halfBytes,
                         std::string& failure, void* window = nullptr);
// The same, for a caller that has no use for the reason.
SoundRing* OpenSoundRing(const SoundBackend& backend, const SoundFormat& format,
                         uint32_t halfBytes);
uint32_t SoundRingHalfBytes(const SoundRing* ring);
// The offset the device reads next, and the bytes it has read since the ring was opened; both
// move on in the pieces the device takes at a time.
uint32_t SoundRingPlayPosition(const SoundRing* ring);
uint64_t SoundRingBytesPlayed(const SoundRing* ring);

// Write access to bytes from offset on; a range that crosses the end of the ring comes back as
// two regions. False, with both regions empty, when the range does not fit the ring or the
// device is reading part of it right now.
bool LockSoundRing(SoundRing* ring, uint32_t offset, uint32_t bytes, SoundRegion& first,
                   SoundRegion& second);
// Hands locked regions back to the device; false when they were not locked.
bool UnlockSoundRing(SoundRing* ring, const SoundRegion& first, const SoundRegion& second);

// Starts playing in a loop from offset 0; entering offset 0 raises the first signal at once.
bool PlaySoundRing(SoundRing* ring);
// Stops the device, which then never reads the ring again, and raises SignalStopped.
void StopSoundRing(SoundRing* ring);

// Waits, without a time-out, until a signal is raised, takes it and returns it; the lowest
// raised signal first. A signal raised twice before it is taken counts once. -1 for a failed
// wait.
int WaitForSoundRingSignal(SoundRing* ring);

// Stops the ring if it still plays, closes the device, frees the ring and sets the pointer to
// nullptr. Nobody may wait on the ring any more.
void CloseSoundRing(SoundRing*& ring);
