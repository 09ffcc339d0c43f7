#include "app/results_list.h"
#include "platform/headless/headless_dialog.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "tests/support/dialog_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// An extended style the list has before set-up; full-row select is added to it, not put in
// its place.
constexpr uint32_t EarlierListStyle = 1u << 4;

HeadlessControl List(DialogWindow* dialog) {
    HeadlessDialogState state = GetHeadlessDialogState(dialog);
    const HeadlessControl* list = FindHeadlessControl(state, ControlResultsList);
    return list != nullptr ? *list : HeadlessControl{};
}

std::string Cell(const HeadlessRow& row, int subItem) {
    size_t index = static_cast<size_t>(subItem);
    return index < row.cells.size() ? row.cells[index] : std::string();
}

std::array<std::string, 7> Cells(const HeadlessRow& row) {
    std::array<std::string, 7> cells;
    for (int i = 0; i < 7; ++i) {
        cells[static_cast<size_t>(i)] = Cell(row, i);
    }
    return cells;
}

// The list that WithDropWindow set up, for the body.
ResultsList shownList;

// Runs the drop window, its results list set up at Init as the program does, and the body on a
// thread of its own: the body plays the worker, whose row operations are carried over to the
// window's thread.
void WithDropWindow(const DialogBody& body) {
    const DialogTemplate* drop = FindDialogTemplate(DropDialogName);
    ASSERT_NE(drop, nullptr);
    auto handler = [](DialogWindow* dialog, const DialogEvent& event) {
        if (event.message != DialogMessage::Init) {
            return false;
        }
        SetListExtendedStyle(dialog, ControlResultsList, EarlierListStyle);
        shownList = SetupResultsList(dialog);
        return true;
    };
    RunDialogWithBody(HeadlessDialogBackend(), *drop, nullptr, handler, body);
}

TEST(ResultsListTest, SetupLaysOutTheSevenColumns) {
    WithDropWindow([](DialogWindow* dialog) {
        HeadlessControl list = List(dialog);
        EXPECT_EQ(list.listExtendedStyle, EarlierListStyle | ListFullRowSelect);

        // In this order, each its own sub-item: the path on the left, the figures on the right.
        struct Column {
            const char* title;
            int width;
            ColumnAlign align;
        };
        const Column expected[] = {
            {"Path", 220, ColumnAlign::Left},    {"Channel", 56, ColumnAlign::Right},
            {"bps", 32, ColumnAlign::Right},     {"sps", 58, ColumnAlign::Right},
            {"wav size", 64, ColumnAlign::Right}, {"ogg size", 64, ColumnAlign::Right},
            {"%", 48, ColumnAlign::Right},
        };
        ASSERT_EQ(list.columns.size(), std::size(expected));
        for (size_t i = 0; i < std::size(expected); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list.columns[i].title, expected[i].title);
            EXPECT_EQ(list.columns[i].width, expected[i].width);
            EXPECT_EQ(list.columns[i].align, expected[i].align);
            EXPECT_EQ(list.columns[i].subItem, static_cast<int>(i));
        }
        // The terminal front end prints its header from the same table.
        ASSERT_EQ(std::size(ResultsColumns), std::size(expected));
        for (size_t i = 0; i < std::size(expected); ++i) {
            EXPECT_STREQ(ResultsColumns[i].title, expected[i].title);
        }
    });
}

struct RowCase {
    const char* name;
    uint64_t wavBytes;
    bool taken;  // the job took the source up (the "<-" marker)
    std::optional<std::array<int32_t, 3>> format;
    std::optional<int64_t> oggResult;
    std::array<const char*, 7> cells;
};

// Sizes and ratios round at their last decimal with an exact half going up; printf would give
// 0.12, 43.12, 156.2 and 6.2 for the ties below.
const RowCase rowCases[] = {
    // The ratio uses the WAV size as shown (0.13), not the exact 0.125: 96.2, not 100.0.
    {"tiny.wav", 128, true, {{1, 8, 8000}}, 128,
     {"tiny.wav", "1", "8", "8000", "0.13", "0.13", "96.2"}},
    {"sub/tie.wav", 44160, true, {{2, 16, 44100}}, 69008,
     {"sub/tie.wav", "2", "16", "44100", "43.13", "67.39", "156.3"}},
    {"half.wav", 1536, true, {{1, 8, 8000}}, 96,
     {"half.wav", "1", "8", "8000", "1.50", "0.09", "6.3"}},
    {"song.wav", 1000000, true, {{2, 16, 44100}}, 100000,
     {"song.wav", "2", "16", "44100", "976.56", "97.66", "10.0"}},
    {"carry.wav", 1023, false, std::nullopt, std::nullopt,
     {"carry.wav", "", "", "", "1.00", "", ""}},
    {"huge.wav", 4294967295u, true, std::nullopt, std::nullopt,
     {"huge.wav", "", "", "", "4194304.00", "<-", ""}},
    // Beyond 32 bits, on both sides: kept in 32, 4 GiB would be empty and a 2 GiB Ogg negative.
    {"four.wav", 4294967296u, true, {{2, 16, 44100}}, 4294967296,
     {"four.wav", "2", "16", "44100", "4194304.00", "4194304.00", "100.0"}},
    {"riff limit.wav", 4294967303u, true, {{2, 16, 44100}}, 2147483648,
     {"riff limit.wav", "2", "16", "44100", "4194304.01", "2097152.00", "50.0"}},
    {"sparse.wav", 18446744073709551615u, true, {{1, 8, 8000}}, 9223372036854775807,
     {"sparse.wav", "1", "8", "8000", "18014398509481984.00", "9007199254740992.00", "50.0"}},
    // Could not be read: no format, no ratio.
    {"empty.wav", 0, true, std::nullopt, -1, {"empty.wav", "", "", "", "0.00", "error", ""}},
    // Read, but the encoding failed.
    {"broken.wav", 5000, true, {{2, 16, 22050}}, -1,
     {"broken.wav", "2", "16", "22050", "4.88", "error", ""}},
    {"kept.wav", 2048, true, {{1, 16, 48000}}, -2,
     {"kept.wav", "1", "16", "48000", "2.00", "skip", ""}},
    // Written but not measurable.
    {"lost.wav", 3000, true, {{2, 8, 11025}}, 0,
     {"lost.wav", "2", "8", "11025", "2.93", "0.00", ""}},
    {"b\xC3\xA4nd 2/\xE6\x9B\xB2.wav", 1024, true, {{2, 16, 96000}}, 64,
     {"b\xC3\xA4nd 2/\xE6\x9B\xB2.wav", "2", "16", "96000", "1.00", "0.06", "6.3"}},
};

TEST(ResultsListTest, RowsShowTheExactCellTexts) {
    WithDropWindow([](DialogWindow* dialog) {
        // As the job does: every source is collected first, then each is taken up in turn.
        for (const RowCase& c : rowCases) {
            AddResultsRow(shownList, c.name, c.wavBytes);
        }
        for (size_t row = 0; row < std::size(rowCases); ++row) {
            const RowCase& c = rowCases[row];
            int index = static_cast<int>(row);
            if (c.taken) {
                MarkResultsRowBusy(shownList, index);
            }
            if (c.format) {
                SetResultsRowFormat(shownList, index, (*c.format)[0], (*c.format)[1], (*c.format)[2]);
            }
            if (c.oggResult) {
                SetResultsRowOutcome(shownList, index, *c.oggResult);
            }
        }

        HeadlessControl list = List(dialog);
        ASSERT_EQ(list.rows.size(), std::size(rowCases));
        for (size_t row = 0; row < std::size(rowCases); ++row) {
            SCOPED_TRACE(rowCases[row].name);
            std::array<std::string, 7> expected;
            for (size_t i = 0; i < 7; ++i) {
                expected[i] = rowCases[row].cells[i];
            }
            EXPECT_EQ(Cells(list.rows[row]), expected);
        }
    });
}

// The terminal front end formats its rows itself: its sizes and ratio must be the cells' own,
// down to the rounding, for every size a file can have.
TEST(ResultsListTest, TheFormattedSizesAndRatioAreTheCellsOwn) {
    struct Case {
        uint64_t wavBytes;
        int64_t oggBytes;
    } cases[] = {
        {1024, 1280},
        {1, 1},  // a WAV size shown as 0.00: the ratio of a size of zero
        {1023, 1},
        {10240, 512},
        {44, 5},
        {4294967340, 3221225472},
        {1000000000000000, 123456789012},
        {UINT64_MAX, INT64_MAX},
        {2048, 0},  // written but not measured: no ratio
    };
    WithDropWindow([&](DialogWindow* dialog) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.wavBytes) + " " + std::to_string(c.oggBytes));
            DeleteAllListRows(dialog, ControlResultsList);
            AddResultsRow(shownList, "a.wav", c.wavBytes);
            SetResultsRowOutcome(shownList, 0, c.oggBytes);
            HeadlessControl list = List(dialog);
            ASSERT_EQ(list.rows.size(), 1u);
            EXPECT_EQ(Cell(list.rows[0], 4), FormatResultsWavSize(c.wavBytes));
            EXPECT_EQ(Cell(list.rows[0], 5), FormatResultsSize(c.oggBytes));
            EXPECT_EQ(Cell(list.rows[0], 6),
                      c.oggBytes > 0 ? FormatResultsRatio(c.oggBytes, c.wavBytes) : "");
        }
    });
}

TEST(ResultsListTest, RowsAppendAfterTheRowsThereAndStartAgainWhenCleared) {
    WithDropWindow([](DialogWindow* dialog) {
        AddResultsRow(shownList, "a.wav", 1024);
        AddResultsRow(shownList, "sub/b.wav", 2048);
        HeadlessControl list = List(dialog);
        ASSERT_EQ(list.rows.size(), 2u);
        EXPECT_EQ(Cell(list.rows[0], 0), "a.wav");
        EXPECT_EQ(Cell(list.rows[1], 0), "sub/b.wav");

        DeleteAllListRows(dialog, ControlResultsList);
        AddResultsRow(shownList, "c.wav", 512);
        list = List(dialog);
        ASSERT_EQ(list.rows.size(), 1u);
        EXPECT_EQ(Cell(list.rows[0], 0), "c.wav");
        EXPECT_EQ(Cell(list.rows[0], 4), "0.50");
    });
}

}  // namespace
