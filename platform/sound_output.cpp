/*
 * Runs a ring of two halves between a writer and a playing device without a mutex. The writer
 * locks a range, fills it and unlocks it, while the backend calls ReadSoundRing to copy bytes out;
 * writerHalves and readerHalves, one bit per half, keep the two off the same half. Each crossing
 * into a half sets a bit in raisedSignals, which WaitForSoundRingSignal takes one at a time.
 * Closing stops the device first, then closes it, and frees the bytes last.
 */
#include "platform/sound_output.h"

#include "platform/address_wait.h"
#include "platform/sound_backend.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The halves that bytes from offset on touch: bit 0 for the first half, bit 1 for the second.
uint32_t HalvesOf(const SoundRing* ring, uint32_t offset, uint32_t bytes) {
    uint32_t halves = 0;
    uint32_t end = offset + bytes;  // at most 2 × ringBytes, which fits
    for (uint32_t at = offset; at < end;) {
        uint32_t inRing = at % ring->ringBytes;
        uint32_t half = inRing < ring->halfBytes ? 0 : 1;
        halves |= 1u << half;
        // Jumps to the start of the next half, so a range takes at most three rounds. With halves
        // of 100, offset 150 and 100 bytes: 150 marks the second half and moves to 200, which
        // wraps to the first half and ends at 300, giving 3.
        at += (half + 1) * ring->halfBytes - inRing;
    }
    return halves;
}

uint32_t HalvesOfRegion(const SoundRing* ring, const SoundRegion& region) {
    if (region.data == nullptr || region.bytes == 0) {
        return 0;
    }
    return HalvesOf(ring, static_cast<uint32_t>(region.data - ring->bytes), region.bytes);
}

// An empty region passes, since a lock that does not wrap hands out an empty second one. The size
// is compared with the room left rather than added to the offset, so a huge value cannot overflow.
bool RegionInRing(const SoundRing* ring, const SoundRegion& region) {
    if (region.data == nullptr) {
        return region.bytes == 0;
    }
    return region.data >= ring->bytes && region.data < ring->bytes + ring->ringBytes &&
           region.bytes <= ring->ringBytes - static_cast<uint32_t>(region.data - ring->bytes);
}

}  // namespace

uint8_t SilenceByte(const SoundFormat& format) { return format.bitsPerSample == 8 ? 0x80 : 0; }

SoundRing* OpenSoundRing(const SoundBackend& backend, const SoundFormat& format, uint32_t halfBytes,
                         std::string& failure, void* window) {
    // The upper bound keeps twice ringBytes within 32 bits, which HalvesOf relies on for a range
    // that wraps.
    if (halfBytes == 0 || halfBytes > UINT32_MAX / 4) {
        failure = "a ring of that size cannot be made";
        return nullptr;
    }
    SoundRing* ring = new (std::nothrow) SoundRing;
    if (ring == nullptr) {
        failure = "out of memory";
        return nullptr;
    }
    ring->backend = &backend;
    ring->format = format;
    ring->window = window;
    ring->halfBytes = halfBytes;
    ring->ringBytes = 2 * halfBytes;
    ring->bytes = static_cast<uint8_t*>(std::calloc(ring->ringBytes, 1));
    if (ring->bytes == nullptr) {
        failure = "out of memory";
    }
    // The backend gets a ring whose format, sizes and bytes are already set, as open may read
    // them. When calloc failed, open is not called and free gets nullptr, which does nothing.
    if (ring->bytes == nullptr || !backend.open(ring, failure)) {
        std::free(ring->bytes);
        delete ring;
        return nullptr;
    }
    return ring;
}

SoundRing* OpenSoundRing(const SoundBackend& backend, const SoundFormat& format,
                         uint32_t halfBytes) {
    std::string failure;
    return OpenSoundRing(backend, format, halfBytes, failure);
}

uint32_t SoundRingHalfBytes(const SoundRing* ring) { return ring->halfBytes; }

uint32_t SoundRingPlayPosition(const SoundRing* ring) {
    return ring->playPosition.load(std::memory_order_relaxed);
}

uint64_t SoundRingBytesPlayed(const SoundRing* ring) {
    return ring->bytesPlayed.load(std::memory_order_acquire);
}

bool LockSoundRing(SoundRing* ring, uint32_t offset, uint32_t bytes, SoundRegion& first,
                   SoundRegion& second) {
    first = SoundRegion{};
    second = SoundRegion{};
    if (bytes == 0 || offset >= ring->ringBytes || bytes > ring->ringBytes) {
        return false;
    }
    // Locking works in whole halves: a lock on a few bytes makes the device play silence for the
    // entire half until it is unlocked.
    uint32_t halves = HalvesOf(ring, offset, bytes);
    // Sequentially consistent on both sides: of a writer and a reader that both announce
    // themselves for a half, at least one sees the other and backs off.
    ring->writerHalves.fetch_or(halves, std::memory_order_seq_cst);
    if ((ring->readerHalves.load(std::memory_order_seq_cst) & halves) != 0) {
        ring->writerHalves.fetch_and(~halves, std::memory_order_release);
        return false;
    }
    // In a ring of 200 bytes, 80 bytes from offset 150 become 50 at the end and 30 at the start.
    uint32_t untilEnd = ring->ringBytes - offset;
    first.data = ring->bytes + offset;
    first.bytes = bytes < untilEnd ? bytes : untilEnd;
    if (bytes > untilEnd) {
        second.data = ring->bytes;
        second.bytes = bytes - untilEnd;
    }
    return true;
}

bool UnlockSoundRing(SoundRing* ring, const SoundRegion& first, const SoundRegion& second) {
    if (!RegionInRing(ring, first) || !RegionInRing(ring, second)) {
        return false;
    }
    uint32_t halves = HalvesOfRegion(ring, first) | HalvesOfRegion(ring, second);
    // Every half the regions touch must be locked, and two empty regions unlock nothing.
    if (halves == 0 || (ring->writerHalves.load(std::memory_order_relaxed) & halves) != halves) {
        return false;
    }
    // Release: what was written is complete before the device may read it.
    ring->writerHalves.fetch_and(~halves, std::memory_order_release);
    return true;
}

void RaiseSoundRingSignal(SoundRing* ring, int signal) {
    ring->raisedSignals.fetch_or(1u << signal, std::memory_order_release);
    WakeAddressWaiter(ring->raisedSignals);
}

void ReadSoundRing(SoundRing* ring, uint8_t* destination, uint32_t bytes) {
    const uint32_t taken = bytes;
    const uint8_t silence = SilenceByte(ring->format);
    uint32_t position = ring->playPosition.load(std::memory_order_relaxed);
    while (bytes > 0) {
        uint32_t half = position < ring->halfBytes ? 0 : 1;
        uint32_t halfEnd = (half + 1) * ring->halfBytes;
        // A piece stops at the end of its half, so each half is checked and signalled separately.
        // With halves of 100, position 80 and 50 bytes: 20 are copied, the second half is
        // signalled, then 30 more leave the position at 130.
        uint32_t piece = halfEnd - position < bytes ? halfEnd - position : bytes;
        uint32_t bit = 1u << half;
        ring->readerHalves.store(bit, std::memory_order_seq_cst);
        if ((ring->writerHalves.load(std::memory_order_seq_cst) & bit) != 0) {
            // The writer is late with this half; what it holds now is neither old nor new.
            std::memset(destination, silence, piece);
        } else {
            std::memcpy(destination, ring->bytes + position, piece);
        }
        // Release, so a writer that sees the half free cannot overwrite bytes still being copied.
        ring->readerHalves.store(0, std::memory_order_release);
        destination += piece;
        bytes -= piece;
        position += piece;
        if (position == halfEnd) {
            position = halfEnd == ring->ringBytes ? 0 : halfEnd;
            // Stored before the signal, whose release makes the new position visible to the thread
            // that takes it.
            ring->playPosition.store(position, std::memory_order_relaxed);
            RaiseSoundRingSignal(ring, position == 0 ? SignalEnteredFirstHalf
                                                     : SignalEnteredSecondHalf);
        }
    }
    ring->playPosition.store(position, std::memory_order_relaxed);
    // Counted once the position has moved on with them: whoever reads the count and then the
    // position never finds the position a half behind the bytes counted.
    ring->bytesPlayed.fetch_add(taken, std::memory_order_release);
}

bool PlaySoundRing(SoundRing* ring) {
    if (ring->playing.load(std::memory_order_relaxed)) {
        return true;
    }
    // Set before the backend starts, because ReadSoundRing begins from this position; bytesPlayed
    // keeps counting across restarts.
    ring->playPosition.store(0, std::memory_order_relaxed);
    ring->playing.store(true, std::memory_order_relaxed);
    // The play position starts at offset 0, so it has entered the first half.
    RaiseSoundRingSignal(ring, SignalEnteredFirstHalf);
    if (!ring->backend->play(ring)) {
        ring->playing.store(false, std::memory_order_relaxed);
        return false;
    }
    return true;
}

void StopSoundRing(SoundRing* ring) {
    // The device stops first, so SignalStopped is raised only once it no longer reads the ring.
    ring->backend->stop(ring);
    ring->playing.store(false, std::memory_order_relaxed);
    RaiseSoundRingSignal(ring, SignalStopped);
}

int WaitForSoundRingSignal(SoundRing* ring) {
    for (;;) {
        uint32_t raised = ring->raisedSignals.load(std::memory_order_acquire);
        if (raised == 0) {
            // Sequentially consistent, so that whoever sees no signal raised and this flag set
            // knows that every signal so far has been dealt with.
            ring->waiting.store(true, std::memory_order_seq_cst);
            WaitWhileUnchanged(ring->raisedSignals, 0);
            ring->waiting.store(false, std::memory_order_seq_cst);
            continue;
        }
        // Isolates the lowest set bit: raised 6 gives 2, so signal 1 is returned and bit 2 stays
        // for the next call.
        uint32_t lowest = raised & (~raised + 1);
        // Fails when another signal arrived since the load, or spuriously; the loop then reads the
        // bits afresh, so none is lost.
        if (ring->raisedSignals.compare_exchange_weak(raised, raised & ~lowest,
                                                      std::memory_order_seq_cst)) {
            return __builtin_ctz(lowest);
        }
    }
}

void CloseSoundRing(SoundRing*& ring) {
    if (ring == nullptr) {
        return;
    }
    if (ring->playing.load(std::memory_order_relaxed)) {
        StopSoundRing(ring);
    }
    // The backend's close expects a stopped ring and still uses ring->device, so it comes before
    // the ring is freed.
    ring->backend->close(ring);
    std::free(ring->bytes);
    delete ring;
    ring = nullptr;
}
