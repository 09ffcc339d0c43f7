#include "batch/parallel_job.h"

#include "batch/batch_job.h"
#include "batch/ogg_encoder.h"
#include "batch/results_list.h"
#include "platform/dialog.h"
#include "platform/joinable_thread.h"
#include "settings/config_file.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

enum class SourceStage : uint8_t { Waiting, Started, Decided, Finished };

struct WorkerSlot {
    std::atomic<int32_t> percent{0};
    uint64_t wavBytes = 0;  // of the source in hand, 0 for none; under the run's lock
};

// Everything but the counts is under lock, which no worker holds across a window call, so the
// window's thread may take it briefly.
struct ParallelRun {
    std::mutex lock;
    std::condition_variable changed;
    bool converting = false;
    float quality = 0.0f;
    // The plan, fixed before the first source starts.
    std::vector<size_t> startOrder;
    std::vector<ptrdiff_t> sameOggBefore;  // the source before that writes the same .ogg, or -1
    std::vector<uint64_t> wavBytes;
    uint64_t wavBytesTotal = 0;
    bool inSourceOrder = false;
    // How far the sources are.
    std::vector<SourceStage> stages;
    size_t firstUnstarted = 0;  // into startOrder: every entry before it has started
    size_t started = 0;
    size_t finished = 0;
    uint64_t wavBytesFinished = 0;
    bool cancelled = false;  // Cancel at a question
    std::unique_ptr<WorkerSlot[]> slots;
    size_t slotCount = 0;
    // Counting shows the count in the window, so it has a lock of its own, which keeps the
    // shown numbers in step with the counts; the window's thread never takes it.
    std::mutex countLock;
    OutcomeCounts counts;
};

ParallelRun parallelRun;

// Only a stop signal sets it: a Cancel lets the running encodings finish.
std::atomic<bool> stopEncodings{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// A signal cannot wake a waiting worker, so waits look at the stop this often.
constexpr std::chrono::milliseconds stopPollPeriod{100};

// Two sources can name one .ogg file (kick.wav and kick.WAV): the later one may only look at
// it once the earlier one is finished, as in a job that takes one source after another.
std::vector<ptrdiff_t> FindSameOggBefore(const std::vector<std::string>& sources) {
    std::vector<ptrdiff_t> before(sources.size(), -1);
    std::unordered_map<std::string, size_t> lastWriter;
    for (size_t i = 0; i < sources.size(); ++i) {
        auto [writer, first] = lastWriter.try_emplace(OggPathOf(sources[i]), i);
        if (!first) {
            before[i] = static_cast<ptrdiff_t>(writer->second);
            writer->second = i;
        }
    }
    return before;
}

// Returns the number of workers to parallelRun.
size_t PlanRun(int jobs) {
    const std::vector<std::string>& sources = batchJob.sourcePaths;
    const size_t count = sources.size();
    // Sizes only order the work and weigh the progress; the read itself is the job's.
    const std::vector<uint64_t>& wavBytes = batchJob.sourceBytes;
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    const bool inSourceOrder = currentConfig.existingOggPolicy == ExistingOggPolicy::Ask;
    if (!inSourceOrder) {
        // The largest first, so that no long encoding starts last and runs on alone.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return wavBytes[a] > wavBytes[b]; });
    }
    const size_t workers = std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(jobs), count));

    std::lock_guard<std::mutex> guard(parallelRun.lock);
    // The window runs one job after another: nothing of the last one may carry over.
    parallelRun.firstUnstarted = 0;
    parallelRun.started = 0;
    parallelRun.finished = 0;
    parallelRun.wavBytesFinished = 0;
    parallelRun.cancelled = false;
    parallelRun.quality = encoderQuality.load(std::memory_order_relaxed);
    parallelRun.startOrder = std::move(order);
    parallelRun.sameOggBefore = FindSameOggBefore(sources);
    parallelRun.wavBytesTotal = std::accumulate(wavBytes.begin(), wavBytes.end(), uint64_t{0});
    parallelRun.wavBytes = wavBytes;
    parallelRun.inSourceOrder = inSourceOrder;
    parallelRun.stages.assign(count, SourceStage::Waiting);
    parallelRun.slots = std::make_unique<WorkerSlot[]>(workers);
    parallelRun.slotCount = workers;
    parallelRun.converting = true;
    return workers;
}

// Under the lock.
bool MayStart(size_t index) {
    if (parallelRun.inSourceOrder && index > 0 &&
        parallelRun.stages[index - 1] < SourceStage::Decided) {
        return false;
    }
    const ptrdiff_t before = parallelRun.sameOggBefore[index];
    return before < 0 || parallelRun.stages[static_cast<size_t>(before)] == SourceStage::Finished;
}

// Under the lock: the first source in start order that may start now.
bool FindStartable(size_t& index) {
    const size_t count = parallelRun.startOrder.size();
    while (parallelRun.firstUnstarted < count &&
           parallelRun.stages[parallelRun.startOrder[parallelRun.firstUnstarted]] !=
               SourceStage::Waiting) {
        ++parallelRun.firstUnstarted;
    }
    for (size_t k = parallelRun.firstUnstarted; k < count; ++k) {
        const size_t candidate = parallelRun.startOrder[k];
        if (parallelRun.stages[candidate] != SourceStage::Waiting) {
            continue;
        }
        if (MayStart(candidate)) {
            index = candidate;
            return true;
        }
        if (parallelRun.inSourceOrder) {
            return false;  // only the next in source order may go
        }
    }
    return false;
}

// Waits until a source may start and takes it; false when no further source will start.
bool TakeNextSource(WorkerSlot& slot, size_t& index) {
    std::unique_lock<std::mutex> guard(parallelRun.lock);
    for (;;) {
        if (parallelRun.started == parallelRun.stages.size() || parallelRun.cancelled ||
            batchJob.cancelRequested.load(std::memory_order_relaxed)) {
            return false;
        }
        if (FindStartable(index)) {
            parallelRun.stages[index] = SourceStage::Started;
            ++parallelRun.started;
            slot.wavBytes = parallelRun.wavBytes[index];
            slot.percent.store(0, std::memory_order_relaxed);
            return true;
        }
        // Whatever it waits for is in another worker's hands, which tells when it moves on.
        parallelRun.changed.wait_for(guard, stopPollPeriod);
    }
}

void NoteDecided(size_t index, bool goOn) {
    std::lock_guard<std::mutex> guard(parallelRun.lock);
    if (goOn) {
        parallelRun.stages[index] = SourceStage::Decided;
    } else {
        parallelRun.cancelled = true;
    }
    parallelRun.changed.notify_all();
}

void NoteFinished(size_t index, WorkerSlot& slot) {
    std::lock_guard<std::mutex> guard(parallelRun.lock);
    parallelRun.stages[index] = SourceStage::Finished;
    ++parallelRun.finished;
    parallelRun.wavBytesFinished += parallelRun.wavBytes[index];
    slot.wavBytes = 0;
    parallelRun.changed.notify_all();
}

// One worker: the job's own steps for one source after another.
void WorkOnSources(void* argument) {
    WorkerSlot& slot = *static_cast<WorkerSlot*>(argument);
    size_t index = 0;
    while (TakeNextSource(slot, index)) {
        SourceInHand source;
        const bool goOn = TakeUpSource(index, source);
        NoteDecided(index, goOn);
        if (!goOn) {
            return;
        }
        const int64_t result =
            ConvertSource(source, parallelRun.quality, stopEncodings, slot.percent);
        SetResultsRowOutcome(source.row, result);
        // The front end prints a row once it reads it finished: its cells must be in place.
        WaitForDialogCalls(batchJob.dialog);
        NoteFinished(index, slot);
        std::lock_guard<std::mutex> countGuard(parallelRun.countLock);
        CountOutcome(result, parallelRun.counts);
    }
}

}  // namespace

void RunParallelBatchJob(int jobs) {
    {
        // Counts and progress are of this job from its first step on.
        std::scoped_lock guard(parallelRun.lock, parallelRun.countLock);
        parallelRun.converting = false;
        parallelRun.stages.clear();
        parallelRun.slotCount = 0;
        parallelRun.wavBytesTotal = 0;
        parallelRun.counts = OutcomeCounts{};
    }
    // A stop is asked for only while a job runs, and the window refuses a drop until the
    // last job has ended, so this clears the last job's stop and never this one's.
    stopEncodings.store(false, std::memory_order_relaxed);
    if (CollectDroppedSources()) {
        const size_t workers = PlanRun(jobs);
        // This worker is one of them; those that cannot be made leave the work to the others.
        std::vector<JoinableThread*> helpers;
        for (size_t w = 1; w < workers; ++w) {
            JoinableThread* helper = StartJoinableThread(WorkOnSources, &parallelRun.slots[w],
                                                         ThreadPriority::Lowest);
            if (helper != nullptr) {
                helpers.push_back(helper);
            }
        }
        WorkOnSources(&parallelRun.slots[0]);
        for (JoinableThread*& helper : helpers) {
            JoinThread(helper);
        }
        bool reachedEnd = false;
        {
            std::lock_guard<std::mutex> guard(parallelRun.lock);
            // A stop reaches every encoding under way, which all then end in errors; so,
            // unlike the job on one worker, the last source's start is not the end of the list.
            reachedEnd = parallelRun.started == parallelRun.stages.size() &&
                         !parallelRun.cancelled && !stopEncodings.load(std::memory_order_relaxed);
        }
        if (reachedEnd) {
            ShowCompletionNotice();
        }
    }
    EndBatchJob();
}

int AvailableCpuCount() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int count = 0;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        count = CPU_COUNT(&allowed);
    } else {
        count = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    }
    return std::clamp(count, 1, MaxParallelJobs);
}

void StopParallelEncodings() { stopEncodings.store(true, std::memory_order_relaxed); }

bool IsParallelRowFinished(int row) {
    std::lock_guard<std::mutex> guard(parallelRun.lock);
    return row >= 0 && static_cast<size_t>(row) < parallelRun.stages.size() &&
           parallelRun.stages[static_cast<size_t>(row)] == SourceStage::Finished;
}

ParallelProgress GetParallelProgress() {
    std::lock_guard<std::mutex> guard(parallelRun.lock);
    ParallelProgress progress;
    progress.converting = parallelRun.converting;
    progress.found = parallelRun.stages.size();
    progress.finished = parallelRun.finished;
    progress.wavBytes = parallelRun.wavBytesTotal;
    progress.wavBytesDone = parallelRun.wavBytesFinished;
    for (size_t w = 0; w < parallelRun.slotCount; ++w) {
        const WorkerSlot& slot = parallelRun.slots[w];
        const int32_t percent =
            std::clamp(slot.percent.load(std::memory_order_relaxed), int32_t{0}, int32_t{100});
        progress.wavBytesDone += slot.wavBytes / 100 * static_cast<uint64_t>(percent);
    }
    return progress;
}

bool ParseJobCount(const std::string& text, int& jobs) {
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    jobs = std::stoi(text);
    return jobs >= 1 && jobs <= MaxParallelJobs;
}

void RunBatchJobOn(int jobs) {
    if (jobs > 1) {
        RunParallelBatchJob(jobs);
    } else {
        RunBatchJob();
    }
}

int EncodedPercent(const ParallelProgress& progress) {
    if (progress.wavBytes == 0) {
        return 100;
    }
    // 128 bits: bytes done times 100 would wrap past 2^64 / 100 bytes.
    const auto share =
        static_cast<unsigned __int128>(progress.wavBytesDone) * 100 / progress.wavBytes;
    return static_cast<int>(std::min<unsigned __int128>(share, 100));
}
