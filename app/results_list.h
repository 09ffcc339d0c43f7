// The drop window's results list: one row per source, with its format, its sizes and the ratio
// of the two. The cell texts are the only record of the results.
#pragma once

#include "batch/results_text.h"
#include "platform/dialog.h"

#include <cstdint>
#include <string_view>

// The list control: its dialog and its identifier there.
struct ResultsList {
    DialogWindow* dialog = nullptr;
    int id = -1;
};

// Takes the list of the drop window, adds full-row select and inserts the columns.
ResultsList SetupResultsList(DialogWindow* dropDialog);

// Appends a row with the name and the WAV size in KiB.
void AddResultsRow(const ResultsList& list, std::string_view name, uint64_t wavBytes);
// "<-" in the Ogg size while the source is being processed.
void MarkResultsRowBusy(const ResultsList& list, int row);
void SetResultsRowFormat(const ResultsList& list, int row, int32_t channels, int32_t bitsPerSample,
                         int32_t samplesPerSecond);
// oggResult: the size in bytes of the Ogg file written, OggResultError or OggResultSkip.
void SetResultsRowOutcome(const ResultsList& list, int row, int64_t oggResult);
