// What the results list shows of a source, in the window and in the terminal front end alike:
// the columns, and the texts of a row's cells, down to their rounding.
#pragma once

#include "platform/dialog.h"

#include <cstdint>
#include <string>
#include <string_view>

struct ResultsColumn {
    ColumnAlign align;
    int width;  // pixels
    const char* title;
};

// The column index is also the sub-item index.
// clang-format off
inline constexpr ResultsColumn ResultsColumns[7] = {
    {ColumnAlign::Left, 220, "Path"},
    {ColumnAlign::Right, 56, "Channel"},
    {ColumnAlign::Right, 32, "bps"},
    {ColumnAlign::Right, 58, "sps"},
    {ColumnAlign::Right, 64, "wav size"},
    {ColumnAlign::Right, 64, "ogg size"},
    {ColumnAlign::Right, 48, "%"},
};
// clang-format on

inline constexpr int ResultsColumnChannels = 1;
inline constexpr int ResultsColumnBits = 2;
inline constexpr int ResultsColumnRate = 3;
inline constexpr int ResultsColumnWavSize = 4;
inline constexpr int ResultsColumnOggSize = 5;
inline constexpr int ResultsColumnRatio = 6;

// What a source's outcome is when no Ogg file was written.
inline constexpr int64_t OggResultError = -1;
inline constexpr int64_t OggResultSkip = -2;

// The Ogg size cell of a source being processed.
inline constexpr const char* ResultsBusyText = "<-";

// The texts a row shows for an Ogg of oggBytes made from a WAV of wavBytes: the size in KiB
// and the ratio to the WAV size as shown, for a window that shows the same figures.
std::string FormatResultsWavSize(uint64_t wavBytes);
std::string FormatResultsSize(int64_t oggBytes);
std::string FormatResultsRatio(int64_t oggBytes, uint64_t wavBytes);
// The ratio to a WAV size as a cell shows it (leading blanks, a sign, digits, a point and
// decimals; parsing stops at the first other character, and a text without a number is 0).
std::string FormatResultsRatioOfShown(int64_t oggBytes, std::string_view wavShown);
// The Ogg size cell of a finished source: "error", "skip", or the size.
std::string FormatResultsOutcome(int64_t oggResult);
