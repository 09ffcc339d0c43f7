#include "app/cli/cli_rows.h"

#include "app/cli/cli_progress.h"
#include "app/cli/terminal_text.h"
#include "batch/batch_job.h"
#include "batch/parallel_job.h"
#include "batch/results_list.h"
#include "resources/resource_ids.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

TerminalRows terminalRows;

namespace {

// Written by the workers, read on the dialog's thread.
std::mutex failuresLock;
std::map<int, SourceFailure> failures;

std::string Padded(std::string_view text, int width, bool right) {
    int missing = std::max(0, width - DisplayWidth(text));
    std::string padding(static_cast<size_t>(missing), ' ');
    return right ? padding + std::string(text) : std::string(text) + padding;
}

// Widths of the number columns: their titles, or what their widest usual value needs.
constexpr int numberColumnWidths[7] = {0, 7, 3, 6, 10, 10, 5};

void PrintLine(const std::vector<std::string>& cells) {
    std::string line;
    for (int column = 0; column < 7; ++column) {
        if (column == 0) {
            line += Padded(cells[0], terminalRows.pathColumnWidth, false);
        } else {
            int width = std::max(numberColumnWidths[column],
                                 static_cast<int>(std::strlen(ResultsColumns[column].title)));
            line += "  " + Padded(cells[static_cast<size_t>(column)], width, true);
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    std::puts(line.c_str());
}

void PrintHeader(DialogWindow* dialog) {
    // Every row exists once the first source is finished: collection comes first.
    terminalRows.pathColumnWidth = DisplayWidth(ResultsColumns[0].title);
    int rows = GetListRowCount(dialog, ControlResultsList);
    for (int i = 0; i < rows; ++i) {
        terminalRows.pathColumnWidth = std::max(
            terminalRows.pathColumnWidth,
            DisplayWidth(EscapedForTerminal(GetListCellText(dialog, ControlResultsList, i, 0))));
    }
    std::vector<std::string> titles;
    for (const ResultsColumn& column : ResultsColumns) {
        titles.push_back(column.title);
    }
    PrintLine(titles);
    terminalRows.headerPrinted = true;
}

// The source's name as its row shows it, then the reader's reason or the encoder's.
void PrintFailureReason(DialogWindow* dialog, int row) {
    SourceFailure failure;
    {
        std::lock_guard<std::mutex> guard(failuresLock);
        auto found = failures.find(row);
        if (found == failures.end()) {
            return;
        }
        failure = found->second;
        failures.erase(found);
    }
    const std::string name = GetListCellText(dialog, ControlResultsList, row, 0);
    const std::string reason = failure.read.fault != WavFault::None
                                   ? DescribeWavFailure(failure.read)
                                   : DescribeOggFailure(failure.encode, OggPathOf(name));
    std::fprintf(stderr, "velmorandquist-cli: %s: %s\n", EscapedForTerminal(name).c_str(),
                 EscapedForTerminal(reason).c_str());
}

void PrintFinishedRow(DialogWindow* dialog, int row) {
    ClearProgressLine();
    if (!terminalRows.quiet) {
        if (!terminalRows.headerPrinted) {
            PrintHeader(dialog);
        }
        std::vector<std::string> cells;
        for (int column = 0; column < 7; ++column) {
            cells.push_back(
                EscapedForTerminal(GetListCellText(dialog, ControlResultsList, row, column)));
        }
        PrintLine(cells);
        std::fflush(stdout);
    }
    PrintFailureReason(dialog, row);
}

bool IsCounter(int id) {
    return id == ControlOkCount || id == ControlSkipCount || id == ControlErrorCount;
}

}  // namespace

void NoteSourceFailure(int row, const SourceFailure& failure) {
    std::lock_guard<std::mutex> guard(failuresLock);
    failures[row] = failure;
}

// A source is finished when its counter moves: the job counts right after the row's outcome.
void WatchJob(DialogWindow* dialog, const HeadlessChange& change) {
    if (change.operation == HeadlessOperation::ListCellText && change.id == ControlResultsList &&
        change.subItem == 5 &&
        GetListCellText(dialog, ControlResultsList, change.row, 5) == "<-") {
        terminalRows.rowInProgress = change.row;
        terminalRows.anyRowStarted = true;
        return;
    }
    if (change.operation == HeadlessOperation::ControlText && terminalRows.rowInProgress >= 0 &&
        IsCounter(change.id)) {
        PrintFinishedRow(dialog, terminalRows.rowInProgress);
        terminalRows.rowInProgress = -1;
    }
}

// With several jobs a source is finished when the job says so; its count follows, and every
// count is a moment to print the rows that have become next in order. At the end of the job
// the rows finished after one that never will be (after a stop) are printed too.
void WatchParallelJob(DialogWindow* dialog, const HeadlessChange& change) {
    if (change.operation != HeadlessOperation::ControlText) {
        return;
    }
    int& next = terminalRows.nextRowToPrint;
    if (IsCounter(change.id)) {
        for (; IsParallelRowFinished(next); ++next) {
            PrintFinishedRow(dialog, next);
        }
        return;
    }
    if (change.id == ControlCloseStop && GetControlText(dialog, ControlCloseStop) == "Close") {
        int rows = GetListRowCount(dialog, ControlResultsList);
        for (; next < rows; ++next) {
            if (IsParallelRowFinished(next)) {
                PrintFinishedRow(dialog, next);
            }
        }
    }
}

std::string ControlTextOf(const HeadlessDialogState& state, int id) {
    const HeadlessControl* control = FindHeadlessControl(state, id);
    return control != nullptr ? control->text : std::string();
}

bool PrintCountersAndNotice(const HeadlessDialogState& state) {
    bool completed = false;
    for (const HeadlessMessageBox& box : state.messageBoxes) {
        completed = completed || (box.text == "Completed." && box.caption == "wav -> ogg");
    }
    if (terminalRows.quiet) {
        return completed;
    }
    std::printf("Find %s  Ok %s  Skip %s  Error %s\n",
                ControlTextOf(state, ControlFindCount).c_str(),
                ControlTextOf(state, ControlOkCount).c_str(),
                ControlTextOf(state, ControlSkipCount).c_str(),
                ControlTextOf(state, ControlErrorCount).c_str());
    if (completed) {
        std::puts("Completed.");
    }
    std::fflush(stdout);
    return completed;
}
