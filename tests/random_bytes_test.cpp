#include "platform/random_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// A megabyte, filled to its last byte with every value a byte can take; a second fill is
// another one.
TEST(RandomBytesTest, FillsTheWholeBufferWithBytesOfEveryValue) {
    EXPECT_TRUE(FillRandomBytes(nullptr, 0));
    std::vector<uint8_t> first(1 << 20, 0);
    ASSERT_TRUE(FillRandomBytes(first.data(), first.size()));
    std::array<int, 256> seen{};
    for (uint8_t byte : first) {
        ++seen[byte];
    }
    for (int value = 0; value < 256; ++value) {
        // 4096 of each are expected; fewer than 3000 is no chance but a broken source.
        EXPECT_GT(seen[value], 3000) << value;
    }
    // The last bytes too: a fill that stopped short would leave the zeros.
    EXPECT_NE(std::vector<uint8_t>(first.end() - 32, first.end()), std::vector<uint8_t>(32, 0));
    std::vector<uint8_t> second(first.size(), 0);
    ASSERT_TRUE(FillRandomBytes(second.data(), second.size()));
    EXPECT_NE(first, second);
}

}  // namespace
