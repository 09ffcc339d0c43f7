/*
 * Turns a frame number into clock text by integer division alone, which truncates.
 */
#include "preview/clock_text.h"

#include <cstdio>

std::string ClockText(int64_t frame, uint32_t rate) {
    if (frame < 0 || rate == 0) {
        frame = 0;
        // Any nonzero divisor would do, since frame 0 gives 0:00.0.
        rate = 1;
    }
    // Seconds and the remainder apart, so that frame * 10 never overflows.
    const int64_t seconds = frame / rate;
    // At 44100 Hz a remainder of 13230 gives 132300 / 44100 = 3.
    const int64_t tenth = frame % rate * 10 / rate;
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60), static_cast<long long>(tenth));
    return text;
}
