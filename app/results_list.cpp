#include "app/results_list.h"

#include "resources/resource_ids.h"

#include <iterator>
#include <string>

namespace {

// The WAV size is read back into a buffer that holds the widest size any 64-bit byte count
// shows: 17 digits, the point and two decimals.
constexpr int CellTextSize = 21;

void SetCell(const ResultsList& list, int row, int subItem, const std::string& text) {
    SetListCellText(list.dialog, list.id, row, subItem, text);
}

}  // namespace

ResultsList SetupResultsList(DialogWindow* dropDialog) {
    const ResultsList list = {dropDialog, ControlResultsList};
    const uint32_t styles = GetListExtendedStyle(list.dialog, list.id);
    SetListExtendedStyle(list.dialog, list.id, styles | ListFullRowSelect);
    for (int subItem = 0; subItem < static_cast<int>(std::size(ResultsColumns)); ++subItem) {
        const ResultsColumn& column = ResultsColumns[subItem];
        InsertListColumn(list.dialog, list.id, subItem, column.align, column.width, column.title,
                         subItem);
    }
    return list;
}

void AddResultsRow(const ResultsList& list, std::string_view name, uint64_t wavBytes) {
    const int row = GetListRowCount(list.dialog, list.id);
    InsertListRow(list.dialog, list.id, row, name);
    SetCell(list, row, ResultsColumnWavSize, FormatResultsWavSize(wavBytes));
}

void MarkResultsRowBusy(const ResultsList& list, int row) {
    SetCell(list, row, ResultsColumnOggSize, ResultsBusyText);
}

void SetResultsRowFormat(const ResultsList& list, int row, int32_t channels, int32_t bitsPerSample,
                         int32_t samplesPerSecond) {
    SetCell(list, row, ResultsColumnChannels, std::to_string(channels));
    SetCell(list, row, ResultsColumnBits, std::to_string(bitsPerSample));
    SetCell(list, row, ResultsColumnRate, std::to_string(samplesPerSecond));
}

void SetResultsRowOutcome(const ResultsList& list, int row, int64_t oggResult) {
    // The ratio uses the WAV size as the row shows it, to two decimals, not the exact size.
    char wavText[CellTextSize] = "";
    CopyListCellText(list.dialog, list.id, row, ResultsColumnWavSize, wavText, CellTextSize);

    SetCell(list, row, ResultsColumnOggSize, FormatResultsOutcome(oggResult));
    // An Ogg size of 0 means the written file could not be measured: no ratio.
    if (oggResult > 0) {
        SetCell(list, row, ResultsColumnRatio, FormatResultsRatioOfShown(oggResult, wavText));
    }
}
