// The headless sound backend: a ring that no device plays. A test moves the play position by
// hand, reads back what was "heard", and waits until the writer has dealt with every signal;
// or switches on a clock that plays it in real time.
#pragma once

#include "platform/sound_output.h"

#include <cstdint>
#include <vector>

const SoundBackend& HeadlessSoundBackend();

// While set, opening a ring fails as it does when there is no sound device.
void SetHeadlessSoundUnavailable(bool unavailable);
// Off by default. While on, rings opened afterwards play by themselves, in real time.
void SetHeadlessSoundClock(bool on);

// The ring most recently opened with this backend and not yet closed, or nullptr.
SoundRing* CurrentHeadlessSoundRing();
// Moves the play position of a playing ring on by bytes, as a device reading them would,
// raising the signals it passes, and appends the bytes read to heard when given. False when
// the ring is not playing.
bool PlayHeadlessSoundRing(SoundRing* ring, uint32_t bytes, std::vector<uint8_t>* heard = nullptr);
// The play position, 0 to 2 × halfBytes - 1.
uint32_t HeadlessSoundPosition(SoundRing* ring);
// Waits until every raised signal has been taken and a thread waits for the next one; that
// is, the writer has finished with every signal so far. False after timeoutMs.
bool WaitForHeadlessSoundIdle(SoundRing* ring, int timeoutMs = 30000);
