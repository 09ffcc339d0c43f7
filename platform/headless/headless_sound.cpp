/*
 * Stands in for a sound device: the program itself reads the ring, by explicit calls or from a
 * clock thread. Opening attaches a HeadlessDevice to the ring and makes that ring current; playing
 * allows reads, and stopping forbids them and joins the clock. Both kinds of reader call
 * ReadSoundRing under the device's mutex. The two switches are looked at when a ring opens, so a
 * later change leaves open rings alone.
 */
#include "platform/headless/headless_sound.h"

#include "platform/sound_backend.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace {

std::atomic<bool> soundUnavailable{false};
std::atomic<bool> clockWanted{false};

std::mutex currentMutex;
SoundRing* currentRing = nullptr;  // guarded by currentMutex

struct HeadlessDevice {
    std::mutex mutex;  // one reader at a time, and none once stopped
    bool reading = false;
    bool clock = false;
    bool quit = false;
    std::condition_variable quitChanged;
    std::thread clockThread;
};

HeadlessDevice* DeviceOf(SoundRing* ring) { return static_cast<HeadlessDevice*>(ring->device); }

// Reads as much as the clock says has played since the ring started, every few milliseconds.
void RunClock(SoundRing* ring) {
    HeadlessDevice* device = DeviceOf(ring);
    // Stereo 16-bit sound at 44100 Hz gives 176400 bytes per second, in frames of 4 bytes.
    const uint64_t bytesPerSecond = static_cast<uint64_t>(ring->format.channels) *
                                    static_cast<uint64_t>(ring->format.bitsPerSample / 8) *
                                    static_cast<uint64_t>(ring->format.samplesPerSec);
    const uint32_t frameBytes =
        static_cast<uint32_t>(ring->format.channels * ring->format.bitsPerSample / 8);
    const auto start = std::chrono::steady_clock::now();
    uint64_t played = 0;
    std::vector<uint8_t> scratch;
    std::unique_lock<std::mutex> lock(device->mutex);
    while (!device->quit) {
        // The wait gives up the mutex, so a stop can set quit meanwhile. An early wake-up does no
        // harm, since the amount due comes from the clock and not from the number of turns.
        device->quitChanged.wait_for(lock, std::chrono::milliseconds(5));
        if (device->quit) {
            break;
        }
        auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
        uint64_t due = static_cast<uint64_t>(elapsed) * bytesPerSecond / 1000000;
        // After 5 ms at 176400 bytes per second 882 bytes are due, cut to 880 to keep 4-byte
        // frames whole. The other 2 are not lost, because due is worked out from the start each
        // time.
        due -= due % frameBytes;
        if (due > played) {
            scratch.resize(static_cast<size_t>(due - played));
            ReadSoundRing(ring, scratch.data(), static_cast<uint32_t>(scratch.size()));
            played = due;
        }
    }
}

bool OpenHeadless(SoundRing* ring, std::string& failure) {
    if (soundUnavailable.load(std::memory_order_relaxed)) {
        failure = "no sound device (headless output switched off)";
        return false;
    }
    HeadlessDevice* device = new (std::nothrow) HeadlessDevice;
    if (device == nullptr) {
        failure = "out of memory";
        return false;
    }
    device->clock = clockWanted.load(std::memory_order_relaxed);
    ring->device = device;
    std::lock_guard<std::mutex> lock(currentMutex);
    currentRing = ring;
    return true;
}

bool PlayHeadless(SoundRing* ring) {
    HeadlessDevice* device = DeviceOf(ring);
    std::lock_guard<std::mutex> lock(device->mutex);
    device->reading = true;
    device->quit = false;
    // Assigning to a thread that is still joinable would terminate the process, so a second play
    // keeps the running clock.
    if (device->clock && !device->clockThread.joinable()) {
        device->clockThread = std::thread(RunClock, ring);
    }
    return true;
}

void StopHeadless(SoundRing* ring) {
    HeadlessDevice* device = DeviceOf(ring);
    {
        // The lock ends before the join: the clock thread must take the mutex again to see quit
        // and leave.
        std::lock_guard<std::mutex> lock(device->mutex);
        device->reading = false;
        device->quit = true;
    }
    device->quitChanged.notify_all();
    if (device->clockThread.joinable()) {
        device->clockThread.join();
    }
}

void CloseHeadless(SoundRing* ring) {
    // The clock thread uses the device, so it must be joined before the device is deleted.
    StopHeadless(ring);
    {
        std::lock_guard<std::mutex> lock(currentMutex);
        if (currentRing == ring) {
            currentRing = nullptr;
        }
    }
    delete DeviceOf(ring);
    ring->device = nullptr;
}

const SoundBackend headlessBackend = {"headless", OpenHeadless, PlayHeadless, StopHeadless,
                                      CloseHeadless};

}  // namespace

const SoundBackend& HeadlessSoundBackend() { return headlessBackend; }

void SetHeadlessSoundUnavailable(bool unavailable) {
    soundUnavailable.store(unavailable, std::memory_order_relaxed);
}

void SetHeadlessSoundClock(bool on) { clockWanted.store(on, std::memory_order_relaxed); }

SoundRing* CurrentHeadlessSoundRing() {
    std::lock_guard<std::mutex> lock(currentMutex);
    return currentRing;
}

bool PlayHeadlessSoundRing(SoundRing* ring, uint32_t bytes, std::vector<uint8_t>* heard) {
    HeadlessDevice* device = DeviceOf(ring);
    std::lock_guard<std::mutex> lock(device->mutex);
    if (!device->reading) {
        return false;
    }
    std::vector<uint8_t> scratch;
    // The ring is read either way, because reading is what moves its position; without heard the
    // bytes end in scratch.
    std::vector<uint8_t>& into = heard != nullptr ? *heard : scratch;
    size_t before = into.size();
    into.resize(before + bytes);
    ReadSoundRing(ring, into.data() + before, bytes);
    return true;
}

uint32_t HeadlessSoundPosition(SoundRing* ring) {
    return ring->playPosition.load(std::memory_order_relaxed);
}

bool WaitForHeadlessSoundIdle(SoundRing* ring, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // No raised signal is not enough by itself: the writer may have taken the last one and
        // still be at work on it.
        if (ring->raisedSignals.load(std::memory_order_seq_cst) == 0 &&
            ring->waiting.load(std::memory_order_seq_cst)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}
