// The time shown beside a sound that plays: minutes, seconds and tenths, "1:05.3".
#pragma once

#include <cstdint>
#include <string>

// The time passed at frame of a sound of rate frames a second. Truncated to the tenth that
// the frame is heard in, as a clock shows time passed: 0:00.1 only once a tenth has gone by.
// The minutes are not wrapped into hours (an hour is 60:00.0); a frame before the start reads
// as the start.
std::string ClockText(int64_t frame, uint32_t rate);
