#include "app/cli/cli_progress.h"

#include "app/cli/cli_rows.h"
#include "app/cli/terminal_text.h"
#include "batch/batch_job.h"
#include "batch/job_runner.h"
#include "platform/terminal.h"

#include <algorithm>
#include <mutex>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool progressShown = false;  // under terminalRows.lock

constexpr int barWidth = 24;

int ErrorColumns() {
    const int columns = TerminalColumns(StandardStream::Error);
    return columns > 0 ? columns : 80;
}

void ShowLine(const std::string& line) {
    std::fputs(LineInPlace(line).c_str(), stderr);
    std::fflush(stderr);
    progressShown = true;
}

void DrawFindCount() {
    // Still walking the folder: a large tree takes a while before the first source.
    ShowLine("Find " + std::to_string(terminalRows.counters[static_cast<int>(JobCounter::Find)]));
}

std::string ProgressBar(int percent) {
    int filled = percent * barWidth / 100;
    return "[" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(barWidth - filled), ' ') + "] ";
}

// Several sources at once: the share of the WAV bytes encoded, and the sources finished.
void DrawParallelProgress() {
    JobProgress progress = GetJobProgress();
    if (!progress.converting) {
        DrawFindCount();
        return;
    }
    const int percent = EncodedPercent(progress);
    constexpr double mebibyte = 1024.0 * 1024.0;
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%3d%%  %zu/%zu done  %.1f/%.1f MiB", percent,
                  progress.finished, progress.found,
                  static_cast<double>(progress.wavBytesDone) / mebibyte,
                  static_cast<double>(progress.wavBytes) / mebibyte);
    ShowLine(ProgressBar(percent) + numbers);
}

// One source at a time: the job's share, the source's number and as much of its name as fits.
void DrawSourceProgress() {
    const int row = terminalRows.rowInProgress;
    const int percent = EncodedPercent(GetJobProgress());
    std::string line = ProgressBar(percent);
    char number[32];
    std::snprintf(number, sizeof number, "%3d%%  %d/%zu  ", percent, row + 1,
                  terminalRows.rows.size());
    line += number;
    std::vector<std::string> pieces =
        EscapedPieces(terminalRows.rows[static_cast<size_t>(row)].shown);
    int room = ErrorColumns() - 1 - DisplayWidth(line);
    if (room > 0) {
        // Cut whole letters and escapes only, from the front: the end of a path tells the most.
        int width = 0;
        for (const std::string& piece : pieces) {
            width += DisplayWidth(piece);
        }
        size_t first = 0;
        for (; first < pieces.size() && width > room; ++first) {
            width -= DisplayWidth(pieces[first]);
        }
        for (size_t i = first; i < pieces.size(); ++i) {
            line += pieces[i];
        }
    }
    ShowLine(line);
}

}  // namespace

std::string LineInPlace(const std::string& line) {
    if (TerminalClearsLines(StandardStream::Error)) {
        return "\r" + line + "\033[K";
    }
    // Spaces over what a longer line before left, up to one column short of the width.
    const int rest = ErrorColumns() - 1 - DisplayWidth(line);
    return "\r" + line + std::string(static_cast<size_t>(std::max(rest, 0)), ' ');
}

std::string ClearedLine() {
    if (TerminalClearsLines(StandardStream::Error)) {
        return "\r\033[K";
    }
    return "\r" + std::string(static_cast<size_t>(ErrorColumns() - 1), ' ') + "\r";
}

void ClearProgressLine() {
    if (progressShown) {
        std::fputs(ClearedLine().c_str(), stderr);
        std::fflush(stderr);
        progressShown = false;
    }
}

void DrawProgress(bool severalJobs) {
    std::lock_guard<std::mutex> guard(terminalRows.lock);
    if (severalJobs) {
        DrawParallelProgress();
    } else if (!terminalRows.anyRowStarted) {
        DrawFindCount();
    } else if (terminalRows.rowInProgress < 0) {
        ClearProgressLine();
    } else {
        DrawSourceProgress();
    }
}
