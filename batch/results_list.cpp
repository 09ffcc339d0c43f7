#include "batch/results_list.h"

#include "resources/resource_ids.h"

#include <iterator>
#include <string>

ResultsList listView = {nullptr, -1};

namespace {

constexpr int ColumnChannels = 1;
constexpr int ColumnBits = 2;
constexpr int ColumnRate = 3;
constexpr int ColumnWavSize = 4;
constexpr int ColumnOggSize = 5;
constexpr int ColumnRatio = 6;

// The WAV size is read back into a buffer that holds the widest size any 64-bit byte count
// shows: 17 digits, the point and two decimals.
constexpr int CellTextSize = 21;

// Fraction digits of a read-back size beyond these are dropped: the products in FormatRatio
// then stay inside 128 bits for any Ogg size, and no size we show has more than two.
constexpr int MaxFractionDigits = 16;

using Wide = unsigned __int128;

// numerator / denominator, a count of units of the last decimal, rounded to the nearest unit
// with an exact half going up (away from zero for a negative value), then written with that
// many decimals. printf cannot be used: glibc rounds a tie to even, and a decimal tie is
// seldom exact in a double anyway.
std::string FormatRounded(bool negative, Wide numerator, Wide denominator, int decimals) {
    Wide units = numerator / denominator;
    if (2 * (numerator % denominator) >= denominator) {
        ++units;
    }
    Wide scale = 1;
    for (int i = 0; i < decimals; ++i) {
        scale *= 10;
    }
    Wide whole = units / scale;
    Wide fraction = units % scale;

    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
        whole /= 10;
    } while (whole != 0);
    std::string text = negative ? "-" + digits : digits;
    if (decimals > 0) {
        std::string fractionDigits(static_cast<size_t>(decimals), '0');
        for (int i = decimals - 1; i >= 0; --i) {
            fractionDigits[static_cast<size_t>(i)] =
                static_cast<char>('0' + static_cast<int>(fraction % 10));
            fraction /= 10;
        }
        text += '.';
        text += fractionDigits;
    }
    return text;
}

// A byte count in KiB with two decimals.
std::string FormatKibibytes(bool negative, uint64_t bytes) {
    return FormatRounded(negative, Wide(bytes) * 100, 1024, 2);
}

std::string FormatKibibytes(int64_t bytes) {
    const bool negative = bytes < 0;
    // Negated in unsigned arithmetic, where the most negative value has a magnitude too.
    return FormatKibibytes(
        negative, negative ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes));
}

// A decimal number as the cell shows it: the value is digits / 10^scale, exactly.
struct DecimalText {
    bool negative = false;
    Wide digits = 0;
    int scale = 0;
};

// Leading blanks, an optional sign, digits, an optional "." and fraction digits; parsing
// stops at the first other character, and a text without a number is 0.
DecimalText ParseDecimalText(const char* text) {
    DecimalText number;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') {
        ++p;
    }
    if (*p == '+' || *p == '-') {
        number.negative = *p == '-';
        ++p;
    }
    for (; *p >= '0' && *p <= '9'; ++p) {
        number.digits = number.digits * 10 + static_cast<unsigned>(*p - '0');
    }
    if (*p == '.') {
        for (++p; *p >= '0' && *p <= '9' && number.scale < MaxFractionDigits; ++p) {
            number.digits = number.digits * 10 + static_cast<unsigned>(*p - '0');
            ++number.scale;
        }
    }
    return number;
}

// The Ogg size as a percentage of the WAV size as shown, with one decimal. Both inputs are
// exact (a byte count and a decimal text), so the ratio is computed as a fraction of integers
// and a true half is recognised and goes up:
//   tenths = oggBytes / 1024 / (digits / 10^scale) * 100 * 10
//          = oggBytes * 1000 * 10^scale / (1024 * digits).
// With fewer than 2^63 Ogg bytes and at most 16 fraction digits the numerator stays below
// 2^63 * 10^19, and with at most 20 characters read back the denominator below 10^20 * 1024:
// both well inside 128 bits.
std::string FormatRatio(int64_t oggBytes, const DecimalText& wavKibibytes) {
    if (wavKibibytes.digits == 0) {
        // What the division by a shown size of zero prints; no real WAV file is that small.
        return wavKibibytes.negative ? "-inf" : "inf";
    }
    Wide numerator = Wide(static_cast<uint64_t>(oggBytes)) * 1000;
    for (int i = 0; i < wavKibibytes.scale; ++i) {
        numerator *= 10;
    }
    Wide denominator = wavKibibytes.digits * 1024;
    return FormatRounded(wavKibibytes.negative, numerator, denominator, 1);
}

void SetCell(int row, int subItem, const std::string& text) {
    SetListCellText(listView.dialog, listView.id, row, subItem, text);
}

}  // namespace

void SetupResultsList(DialogWindow* dropDialog) {
    listView = {dropDialog, ControlResultsList};
    uint32_t styles = GetListExtendedStyle(listView.dialog, listView.id);
    SetListExtendedStyle(listView.dialog, listView.id, styles | ListFullRowSelect);
    for (int subItem = 0; subItem < static_cast<int>(std::size(ResultsColumns)); ++subItem) {
        const ResultsColumn& column = ResultsColumns[subItem];
        InsertResultsColumn(column.align, column.width, column.title, subItem);
    }
}

void InsertResultsColumn(ColumnAlign align, int width, std::string_view title, int subItem) {
    InsertListColumn(listView.dialog, listView.id, subItem, align, width, title, subItem);
}

void AddResultsRow(std::string_view name, uint64_t wavBytes) {
    int row = GetListRowCount(listView.dialog, listView.id);
    InsertListRow(listView.dialog, listView.id, row, name);
    SetCell(row, ColumnWavSize, FormatKibibytes(false, wavBytes));
}

void MarkResultsRowBusy(int row) { SetCell(row, ColumnOggSize, "<-"); }

void SetResultsRowFormat(int row, int32_t channels, int32_t bitsPerSample,
                         int32_t samplesPerSecond) {
    SetCell(row, ColumnChannels, std::to_string(channels));
    SetCell(row, ColumnBits, std::to_string(bitsPerSample));
    SetCell(row, ColumnRate, std::to_string(samplesPerSecond));
}

void SetResultsRowOutcome(int row, int64_t oggResult) {
    // The ratio uses the WAV size as the row shows it, to two decimals, not the exact size.
    char wavText[CellTextSize] = "";
    CopyListCellText(listView.dialog, listView.id, row, ColumnWavSize, wavText, CellTextSize);
    DecimalText wavKibibytes = ParseDecimalText(wavText);

    if (oggResult == OggResultError) {
        SetCell(row, ColumnOggSize, "error");
    } else if (oggResult == OggResultSkip) {
        SetCell(row, ColumnOggSize, "skip");
    } else {
        SetCell(row, ColumnOggSize, FormatKibibytes(oggResult));
    }
    // An Ogg size of 0 means the written file could not be measured: no ratio.
    if (oggResult > 0) {
        SetCell(row, ColumnRatio, FormatRatio(oggResult, wavKibibytes));
    }
}

std::string FormatResultsWavSize(uint64_t wavBytes) { return FormatKibibytes(false, wavBytes); }

std::string FormatResultsSize(int64_t oggBytes) { return FormatKibibytes(oggBytes); }

std::string FormatResultsRatio(int64_t oggBytes, uint64_t wavBytes) {
    return FormatRatio(oggBytes, ParseDecimalText(FormatKibibytes(false, wavBytes).c_str()));
}
