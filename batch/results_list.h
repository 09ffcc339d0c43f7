// The results list of the drop window: one row per source, with its format, its sizes and
// the ratio of the two. The cell texts are the only record of the results.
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
inline constexpr ResultsColumn ResultsColumns[7] = {
    {ColumnAlign::Left, 220, "Path"},
    {ColumnAlign::Right, 56, "Channel"},
    {ColumnAlign::Right, 32, "bps"},
    {ColumnAlign::Right, 58, "sps"},
    {ColumnAlign::Right, 64, "wav size"},
    {ColumnAlign::Right, 64, "ogg size"},
    {ColumnAlign::Right, 48, "%"},
};

// The list control: its dialog and its identifier there.
struct ResultsList {
    DialogWindow* dialog;
    int id;
};

// Written once by SetupResultsList on the window's thread, before any worker exists (starting
// the worker orders the write before its reads), and only read afterwards.
extern ResultsList listView;

// Takes the list of the drop window, adds full-row select and inserts the columns.
void SetupResultsList(DialogWindow* dropDialog);
void InsertResultsColumn(ColumnAlign align, int width, std::string_view title, int subItem);

// Appends a row with the name and the WAV size in KiB.
void AddResultsRow(std::string_view name, uint64_t wavBytes);
// "<-" in the Ogg size while the source is being processed.
void MarkResultsRowBusy(int row);
void SetResultsRowFormat(int row, int32_t channels, int32_t bitsPerSample,
                         int32_t samplesPerSecond);
// What a source's outcome is when no Ogg file was written.
inline constexpr int64_t OggResultError = -1;
inline constexpr int64_t OggResultSkip = -2;

// oggResult: the size in bytes of the Ogg file written, OggResultError or OggResultSkip.
void SetResultsRowOutcome(int row, int64_t oggResult);

// The texts a row shows for an Ogg of oggBytes made from a WAV of wavBytes: the size in KiB
// and the ratio to the WAV size as shown, for a window that shows the same figures.
std::string FormatResultsWavSize(uint64_t wavBytes);
std::string FormatResultsSize(int64_t oggBytes);
std::string FormatResultsRatio(int64_t oggBytes, uint64_t wavBytes);
