#include "preview/clock_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The clock shows the tenth a frame is heard in, never the nearest one: the last frame of a
// tenth still reads as that tenth, in the window and in the terminal alike.
TEST(ClockTextTest, ShowsTheTenthTheFrameIsHeardIn) {
    const struct {
        int64_t frame;
        uint32_t rate;
        const char* text;
    } cases[] = {
        {0, 44100, "0:00.0"},
        {4409, 44100, "0:00.0"},
        {4410, 44100, "0:00.1"},
        {44099, 44100, "0:00.9"},
        {44100, 44100, "0:01.0"},
        {59 * 44100 + 44099, 44100, "0:59.9"},
        {60 * 44100, 44100, "1:00.0"},
        {3600 * int64_t{44100}, 44100, "60:00.0"},
        {3600 * int64_t{44100} - 1, 44100, "59:59.9"},
        // The longest a listening stream's position reaches.
        {INT32_MAX, 44100, "811:35.7"},
        // Beyond where frame * 10 would overflow 64 bits.
        {INT64_MAX / 4, 48000, "800639933754:45.2"},
        {2204, 22050, "0:00.0"},
        {2205, 22050, "0:00.1"},
        {-1, 44100, "0:00.0"},
        {44100, 0, "0:00.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClockText(c.frame, c.rate), c.text) << c.frame << " at " << c.rate;
    }
}

}  // namespace
