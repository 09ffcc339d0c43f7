/*
 * Turns the job's events into printed rows. SourceCollected appends a row, SourceFormat and
 * SourceOutcome fill it in by index, and Counter, which follows the outcome, prints the finished
 * rows that are next in order; ListEnded prints those left behind a gap. They share terminalRows
 * under its lock, and Counter and ListEnded also wait until no question is on screen.
 * PrintCountersAndNotice comes last, after the job.
 */
#include "app/cli/cli_rows.h"

#include "app/cli/cli_progress.h"
#include "app/cli/cli_question.h"
#include "app/cli/terminal_text.h"
#include "batch/results_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

TerminalRows terminalRows;

namespace {

std::string Padded(std::string_view text, int width, bool right) {
    // Text wider than the column is left whole; a negative count would turn into a huge size_t
    // below. "44100" in a width of 7 gets two spaces, in a width of 3 none.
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
            // The wider of the two, so that a title longer than its numbers still stands in line
            // with them.
            int width = std::max(numberColumnWidths[column],
                                 static_cast<int>(std::strlen(ResultsColumns[column].title)));
            line += "  " + Padded(cells[static_cast<size_t>(column)], width, true);
        }
    }
    // An empty last cell is padded like the others, which would leave blanks at the end of the
    // line.
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    std::puts(line.c_str());
}

void PrintHeader() {
    // Every row exists once the first source is finished: collection comes first.
    terminalRows.pathColumnWidth = DisplayWidth(ResultsColumns[0].title);
    for (const TerminalRow& row : terminalRows.rows) {
        // Measured escaped, as PrintFinishedRow prints it: a tab in a name comes out as the two
        // characters \t.
        terminalRows.pathColumnWidth =
            std::max(terminalRows.pathColumnWidth, DisplayWidth(EscapedForTerminal(row.shown)));
    }
    std::vector<std::string> titles;
    for (const ResultsColumn& column : ResultsColumns) {
        titles.push_back(column.title);
    }
    PrintLine(titles);
    terminalRows.headerPrinted = true;
}

// The cells the window's results list shows for the row.
std::vector<std::string> CellsOf(const TerminalRow& row) {
    std::vector<std::string> cells(7);
    cells[0] = row.shown;
    // A source whose format was never reported keeps these three cells empty rather than showing
    // zeros.
    if (row.hasFormat) {
        cells[1] = std::to_string(row.channels);
        cells[2] = std::to_string(row.bitsPerSample);
        cells[3] = std::to_string(row.samplesPerSecond);
    }
    cells[4] = FormatResultsWavSize(row.wavBytes);
    if (row.oggResult == OggResultError) {
        cells[5] = "error";
    } else if (row.oggResult == OggResultSkip) {
        cells[5] = "skip";
    } else {
        cells[5] = FormatResultsSize(row.oggResult);
    }
    if (row.oggResult > 0) {
        cells[6] = FormatResultsRatio(row.oggResult, row.wavBytes);
    }
    return cells;
}

// The source's name as its row shows it, then the reader's reason or the encoder's.
void PrintFailureReason(const TerminalRow& row) {
    if (row.oggResult != OggResultError) {
        return;
    }
    const SourceFailure& failure = row.failure;
    const std::string reason = failure.read.fault != WavFault::None
                                   ? DescribeWavFailure(failure.read)
                                   : DescribeOggFailure(failure.encode, OggPathOf(row.shown));
    // The reason is escaped as well, since the encoder's is made with the path of the .ogg.
    std::fprintf(stderr, "velmorandquist-cli: %s: %s\n", EscapedForTerminal(row.shown).c_str(),
                 EscapedForTerminal(reason).c_str());
}

// Under the lock.
void PrintFinishedRow(int index) {
    const TerminalRow& row = terminalRows.rows[static_cast<size_t>(index)];
    ClearProgressLine();
    if (!terminalRows.quiet) {
        // The header waits for the first printed row because the path column's width is taken from
        // all rows.
        if (!terminalRows.headerPrinted) {
            PrintHeader();
        }
        std::vector<std::string> cells = CellsOf(row);
        for (std::string& cell : cells) {
            cell = EscapedForTerminal(cell);
        }
        PrintLine(cells);
        // Flushed before the reason goes to stderr, so that a failed row comes out ahead of its
        // explanation.
        std::fflush(stdout);
    }
    PrintFailureReason(row);
    // With several workers a later row may have been taken up since; that one stays in progress.
    if (terminalRows.rowInProgress == index) {
        terminalRows.rowInProgress = -1;
    }
}

// The rows lock, once no question is on screen.
std::unique_lock<std::mutex> LockForPrinting() {
    std::unique_lock<std::mutex> guard(terminalRows.lock);
    // The wait gives the lock up while a question is shown, so that other workers can still record
    // their events, and returns with it held.
    terminalRows.questionGone.wait(guard, [] { return !terminalRows.questionShown; });
    return guard;
}

bool IsFinished(int index) {
    // An index past the last row counts as unfinished, which is what ends the loop in Counter.
    return index >= 0 && static_cast<size_t>(index) < terminalRows.rows.size() &&
           terminalRows.rows[static_cast<size_t>(index)].finished;
}

void Starting(void*, const std::vector<std::string>&) {}

void Busy(void*) {}

// Every count is a moment to print the rows that have become next in order: a source is
// counted right after its outcome.
void Counter(void*, JobCounter which, unsigned value) {
    std::unique_lock<std::mutex> guard = LockForPrinting();
    terminalRows.counters[static_cast<int>(which)] = value;
    if (which == JobCounter::Find) {
        return;
    }
    // next refers to the shared position, so printing resumes where it stopped. With rows 0 and 2
    // finished it prints 0 and halts at 1; once 1 is finished, it prints 1 and 2.
    for (int& next = terminalRows.nextRowToPrint; IsFinished(next); ++next) {
        PrintFinishedRow(next);
    }
}

// The index passed is ignored: a row's place is its order of arrival, and later events look it up
// by index, so sources must be reported here in order from 0.
void SourceCollected(void*, int, std::string_view shown, const std::string&, uint64_t wavBytes) {
    std::lock_guard<std::mutex> guard(terminalRows.lock);
    TerminalRow row;
    row.shown = std::string(shown);
    row.wavBytes = wavBytes;
    terminalRows.rows.push_back(std::move(row));
}

void SourceStarted(void*, int row) {
    std::lock_guard<std::mutex> guard(terminalRows.lock);
    terminalRows.rowInProgress = row;
    terminalRows.anyRowStarted = true;
}

void SourceFormat(void*, int index, int32_t channels, int32_t bitsPerSample,
                  int32_t samplesPerSecond) {
    std::lock_guard<std::mutex> guard(terminalRows.lock);
    // This reference holds only under the lock, since adding a row may move the others.
    TerminalRow& row = terminalRows.rows[static_cast<size_t>(index)];
    row.hasFormat = true;
    row.channels = channels;
    row.bitsPerSample = bitsPerSample;
    row.samplesPerSecond = samplesPerSecond;
}

void SourceOutcome(void*, int index, int64_t oggResult, const SourceFailure& failure) {
    std::lock_guard<std::mutex> guard(terminalRows.lock);
    TerminalRow& row = terminalRows.rows[static_cast<size_t>(index)];
    row.oggResult = oggResult;
    row.failure = failure;
    row.finished = true;
}

void ListEnded(void*, bool completed) {
    std::unique_lock<std::mutex> guard = LockForPrinting();
    terminalRows.completed = completed;
    // After a stop, the rows finished after one that never will be.
    const int rows = static_cast<int>(terminalRows.rows.size());
    // Unlike Counter, this steps over gaps: if row 1 was stopped and row 2 finished, 1 is passed
    // by and 2 printed.
    for (int& next = terminalRows.nextRowToPrint; next < rows; ++next) {
        if (IsFinished(next)) {
            PrintFinishedRow(next);
        }
    }
}

DialogAnswer AskOverwrite(void*, const std::string& oggPath) {
    // The rows lock is not held here: the worker blocks until the main thread answers, and holding
    // it would keep the others from reporting.
    return PostOverwriteQuestion(oggPath);
}

void Ending(void*) {}

void Idle(void*) {}

}  // namespace

const JobEvents& TerminalJobEvents() {
    // The entries go by position, so their order must follow the fields of JobEvents.
    static const JobEvents events = {
        nullptr,      Starting,      Busy,         Counter,   SourceCollected, SourceStarted,
        SourceFormat, SourceOutcome, AskOverwrite, ListEnded, Ending,          Idle,
    };
    return events;
}

bool PrintCountersAndNotice() {
    std::lock_guard<std::mutex> guard(terminalRows.lock);
    const bool completed = terminalRows.completed;
    if (terminalRows.quiet) {
        return completed;
    }
    // Indexed by the values of JobCounter, so the labels below depend on the order of that enum.
    const unsigned* counters = terminalRows.counters;
    std::printf("Find %u  Ok %u  Skip %u  Error %u\n", counters[0], counters[1], counters[2],
                counters[3]);
    if (completed) {
        std::puts("Completed.");
    }
    std::fflush(stdout);
    return completed;
}
