#include "batch/job_runner.h"

#include "batch/batch_job.h"
#include "batch/ogg_encoder.h"
#include "batch/results_text.h"
#include "platform/available_memory.h"
#include "platform/dialog.h"
#include "platform/file_system.h"
#include "platform/joinable_thread.h"
#include "platform/output_names.h"
#include "settings/config_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

enum class SourceStage : uint8_t { Waiting, Started, Decided, Finished };

// Under the run's lock.
struct WorkerSlot {
    const SourceInHand* inHand = nullptr;  // from its start to its finish, or none
    uint64_t wavBytes = 0;                 // of the source in hand
};

// Everything but the counts is under lock, which no worker holds across a window call, so the
// window's thread may take it briefly.
struct JobRun {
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
    // The rules of the job on one worker, source after source: its encoding stops on any stop
    // (cancelRequested), and a stop that comes with the last source still lets the list end.
    bool oneWorker = false;
    // How far the sources are.
    std::vector<SourceStage> stages;
    size_t firstUnstarted = 0;  // into startOrder: every entry before it has started
    size_t started = 0;
    size_t finished = 0;
    uint64_t wavBytesFinished = 0;
    bool cancelled = false;  // Cancel at a question
    // The samples that the sources started but not yet read will take: the system's figures
    // do not show them yet.
    uint64_t unreadBytes = 0;
    // What may still be started on the last look at the memory available, and when that was.
    uint64_t memoryBudget = 0;
    bool budgetKnown = false;
    std::chrono::steady_clock::time_point budgetReadAt;
    std::unique_ptr<WorkerSlot[]> slots;
    size_t slotCount = 0;
    // Counting shows the count in the window, so it has a lock of its own, which keeps the
    // shown numbers in step with the counts; the window's thread never takes it.
    std::mutex countLock;
    OutcomeCounts counts;
};

JobRun jobRun;

// Only a stop signal sets it: a Cancel lets the running encodings finish.
std::atomic<bool> stopEncodings{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// A signal cannot wake a waiting worker, so waits look at the stop this often.
constexpr std::chrono::milliseconds stopPollPeriod{100};

// What a running source holds beyond its samples: libvorbis's analysis state and the pages on
// their way out, a few megabytes for a stereo hour, with room to spare. (A worker's stack is
// taken when the worker starts, before any source, and so is in the system's figures.)
constexpr uint64_t encoderWorkingSetBytes = uint64_t{32} << 20;

// One look at the memory available serves the starts that fit in it for this long, so that
// many small sources do not read the system's files once each; a start that does not fit
// looks again at once.
constexpr std::chrono::seconds budgetLifetime{1};

// The .ogg file a source writes, as its folder's device and inode and its own name as that
// folder compares names, so that every spelling of one file gives one key: a.wav beside
// ./a.wav, d//a.wav, dir/../dir, an absolute path beside a relative one, a folder reached
// through a link, and in a folder that ignores letter case a.wav beside A.WAV. Only where the
// folder cannot be looked at does the text stand in; such a source fails at its read anyway.
// The sources of a folder come together, so one look serves all of them.
struct OggKeyMaker {
    std::string lastFolder;
    std::string lastFolderKey;
    bool ignoresCase = false;
};

std::string OggKeyOf(const std::string& source, OggKeyMaker& maker) {
    const std::string oggPath = OggPathOf(source);
    const std::string folder = PathFolder(oggPath);
    if (folder != maker.lastFolder || maker.lastFolderKey.empty()) {
        FileIdentity identity;
        maker.lastFolder = folder;
        maker.lastFolderKey = QueryFileIdentity(folder, identity)
                                  ? std::to_string(identity.device) + ":" +
                                        std::to_string(identity.inode) + "/"
                                  : std::string();
        maker.ignoresCase = !maker.lastFolderKey.empty() && FolderIgnoresNameCase(folder);
    }
    if (maker.lastFolderKey.empty()) {
        // A name holds no "/", so the part up to the first one tells the two kinds apart.
        return "?" + oggPath;
    }
    const std::string_view name = PathFileName(oggPath);
    return maker.lastFolderKey + (maker.ignoresCase ? FoldNameCase(name) : std::string(name));
}

// Two sources can name one .ogg file (kick.wav and kick.WAV, a.wav and ./a.wav): the later one
// may only look at it once the earlier one is finished, as in a job that takes one source
// after another.
std::vector<ptrdiff_t> FindSameOggBefore(const std::vector<std::string>& sources) {
    std::vector<ptrdiff_t> before(sources.size(), -1);
    std::unordered_map<std::string, size_t> lastWriter;
    OggKeyMaker maker;
    for (size_t i = 0; i < sources.size(); ++i) {
        auto [writer, first] = lastWriter.try_emplace(OggKeyOf(sources[i], maker), i);
        if (!first) {
            before[i] = static_cast<ptrdiff_t>(writer->second);
            writer->second = i;
        }
    }
    return before;
}

// Returns the number of workers to jobRun.
size_t PlanRun(int workerCount) {
    const std::vector<std::string>& sources = batchJob.byWorker.sourcePaths;
    const size_t count = sources.size();
    // Sizes only order the work and weigh the progress; the read itself is the job's.
    const std::vector<uint64_t>& wavBytes = batchJob.byWorker.sourceBytes;
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    const bool inSourceOrder =
        workerCount == 1 || batchJob.atStart.config.existingOggPolicy == ExistingOggPolicy::Ask;
    if (!inSourceOrder) {
        // The largest first, so that no long encoding starts last and runs on alone.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return wavBytes[a] > wavBytes[b]; });
    }
    const size_t workers =
        std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(std::max(workerCount, 1)), count));
    // Looks at the folders, so not under the lock.
    std::vector<ptrdiff_t> sameOggBefore = FindSameOggBefore(sources);

    std::lock_guard<std::mutex> guard(jobRun.lock);
    // The window runs one job after another: nothing of the last one may carry over.
    jobRun.firstUnstarted = 0;
    jobRun.started = 0;
    jobRun.finished = 0;
    jobRun.wavBytesFinished = 0;
    jobRun.cancelled = false;
    jobRun.unreadBytes = 0;
    jobRun.budgetKnown = false;
    jobRun.quality = batchJob.atStart.config.quality;
    jobRun.startOrder = std::move(order);
    jobRun.sameOggBefore = std::move(sameOggBefore);
    jobRun.wavBytesTotal = std::accumulate(wavBytes.begin(), wavBytes.end(), uint64_t{0});
    jobRun.wavBytes = wavBytes;
    jobRun.inSourceOrder = inSourceOrder;
    jobRun.oneWorker = workerCount == 1;
    jobRun.stages.assign(count, SourceStage::Waiting);
    jobRun.slots = std::make_unique<WorkerSlot[]>(workers);
    jobRun.slotCount = workers;
    jobRun.converting = true;
    return workers;
}

// Under the lock.
bool MayStart(size_t index) {
    if (jobRun.inSourceOrder && index > 0 &&
        jobRun.stages[index - 1] < SourceStage::Decided) {
        return false;
    }
    const ptrdiff_t before = jobRun.sameOggBefore[index];
    return before < 0 || jobRun.stages[static_cast<size_t>(before)] == SourceStage::Finished;
}

// A source's samples never take more than its file, nor more than a sound can hold.
uint64_t SampleBytesOf(size_t index) {
    return std::min<uint64_t>(jobRun.wavBytes[index], std::numeric_limits<uint32_t>::max());
}

// Under the lock: whether what the source will hold fits in the memory available now, counting
// what the running sources will still take. With nothing running a source always starts, so a
// run never stalls and a source too large for the machine fails as it would on one worker.
bool MemoryAllows(size_t index) {
    const uint64_t need = SampleBytesOf(index) + encoderWorkingSetBytes;
    const size_t running = jobRun.started - jobRun.finished;
    if (running == 0) {
        jobRun.budgetKnown = false;  // this start is not in it
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!jobRun.budgetKnown || need > jobRun.memoryBudget ||
        now - jobRun.budgetReadAt > budgetLifetime) {
        const uint64_t pending = jobRun.unreadBytes + running * encoderWorkingSetBytes;
        const uint64_t available = AvailableMemoryBytes();
        jobRun.memoryBudget = available > pending ? available - pending : 0;
        jobRun.budgetKnown = true;
        jobRun.budgetReadAt = now;
    }
    if (need > jobRun.memoryBudget) {
        return false;
    }
    jobRun.memoryBudget -= need;
    return true;
}

// Under the lock: the first source in start order that may start now. The largest first stays
// the rule: one that must wait for memory holds back the smaller ones after it.
bool FindStartable(size_t& index) {
    const size_t count = jobRun.startOrder.size();
    while (jobRun.firstUnstarted < count &&
           jobRun.stages[jobRun.startOrder[jobRun.firstUnstarted]] !=
               SourceStage::Waiting) {
        ++jobRun.firstUnstarted;
    }
    for (size_t k = jobRun.firstUnstarted; k < count; ++k) {
        const size_t candidate = jobRun.startOrder[k];
        if (jobRun.stages[candidate] != SourceStage::Waiting) {
            continue;
        }
        if (MayStart(candidate)) {
            if (!MemoryAllows(candidate)) {
                return false;
            }
            index = candidate;
            return true;
        }
        if (jobRun.inSourceOrder) {
            return false;  // only the next in source order may go
        }
    }
    return false;
}

// Waits until a source may start and takes it into source; false when no further source will
// start.
bool TakeNextSource(WorkerSlot& slot, const SourceInHand& source, size_t& index) {
    std::unique_lock<std::mutex> guard(jobRun.lock);
    for (;;) {
        if (jobRun.started == jobRun.stages.size() || jobRun.cancelled ||
            batchJob.cancelRequested.load(std::memory_order_relaxed)) {
            return false;
        }
        if (FindStartable(index)) {
            jobRun.stages[index] = SourceStage::Started;
            ++jobRun.started;
            jobRun.unreadBytes += SampleBytesOf(index);
            slot.inHand = &source;
            slot.wavBytes = jobRun.wavBytes[index];
            return true;
        }
        // Whatever it waits for is in another worker's hands, which tells when it moves on.
        jobRun.changed.wait_for(guard, stopPollPeriod);
    }
}

void NoteDecided(size_t index, bool goOn, WorkerSlot& slot) {
    std::lock_guard<std::mutex> guard(jobRun.lock);
    // Read or refused: from here on the system's figures show what it holds.
    jobRun.unreadBytes -= SampleBytesOf(index);
    if (goOn) {
        jobRun.stages[index] = SourceStage::Decided;
    } else {
        jobRun.cancelled = true;
        slot.inHand = nullptr;
        slot.wavBytes = 0;
    }
    jobRun.changed.notify_all();
}

void NoteFinished(size_t index, WorkerSlot& slot) {
    std::lock_guard<std::mutex> guard(jobRun.lock);
    jobRun.stages[index] = SourceStage::Finished;
    ++jobRun.finished;
    jobRun.wavBytesFinished += jobRun.wavBytes[index];
    slot.inHand = nullptr;
    slot.wavBytes = 0;
    jobRun.changed.notify_all();
}

// One worker: the job's own steps for one source after another.
void WorkOnSources(void* argument) {
    WorkerSlot& slot = *static_cast<WorkerSlot*>(argument);
    for (;;) {
        // The progress looks at it from its start to its finish.
        SourceInHand source;
        size_t index = 0;
        if (!TakeNextSource(slot, source, index)) {
            return;
        }
        const bool goOn = TakeUpSource(index, source);
        NoteDecided(index, goOn, slot);
        if (!goOn) {
            return;
        }
        // Fixed before the first start, so read without the lock.
        const int64_t result = ConvertSource(
            source, jobRun.quality, jobRun.oneWorker ? batchJob.cancelRequested : stopEncodings);
        ReportOutcome(source, result);
        NoteFinished(index, slot);
        std::lock_guard<std::mutex> countGuard(jobRun.countLock);
        CountOutcome(result, jobRun.counts);
    }
}

// Under the lock.
void ClearProgress() {
    jobRun.converting = false;
    jobRun.stages.clear();
    jobRun.slotCount = 0;
    jobRun.finished = 0;
    jobRun.wavBytesTotal = 0;
    jobRun.wavBytesFinished = 0;
}

}  // namespace

void ForgetJobProgress() {
    std::lock_guard<std::mutex> guard(jobRun.lock);
    ClearProgress();
}

void RunBatchJob(int workers) {
    {
        // Counts and progress are of this job from its first step on.
        std::scoped_lock guard(jobRun.lock, jobRun.countLock);
        ClearProgress();
        jobRun.counts = OutcomeCounts{};
    }
    bool completed = false;
    if (CollectDroppedSources()) {
        const size_t slots = PlanRun(workers);
        // This worker is one of them; those that cannot be made leave the work to the others.
        std::vector<JoinableThread*> helpers;
        for (size_t w = 1; w < slots; ++w) {
            JoinableThread* helper = StartJoinableThread(WorkOnSources, &jobRun.slots[w],
                                                         ThreadPriority::Lowest);
            if (helper != nullptr) {
                helpers.push_back(helper);
            }
        }
        WorkOnSources(&jobRun.slots[0]);
        for (JoinableThread*& helper : helpers) {
            JoinThread(helper);
        }
        {
            std::lock_guard<std::mutex> guard(jobRun.lock);
            const size_t count = jobRun.stages.size();
            // On several workers a stop reaches every encoding under way, which all then end
            // in errors; so, unlike on one worker, the last source's start is not the end of
            // the list.
            completed = jobRun.oneWorker
                            ? jobRun.finished == count
                            : jobRun.started == count && !jobRun.cancelled &&
                                  !stopEncodings.load(std::memory_order_relaxed);
        }
    }
    EndBatchJob(completed);
}

void StopEncodings() { stopEncodings.store(true, std::memory_order_relaxed); }

void ClearStopRequests() {
    batchJob.cancelRequested.store(false, std::memory_order_relaxed);
    stopEncodings.store(false, std::memory_order_relaxed);
}

JobProgress GetJobProgress() {
    std::lock_guard<std::mutex> guard(jobRun.lock);
    JobProgress progress;
    progress.converting = jobRun.converting;
    progress.found = jobRun.stages.size();
    progress.finished = jobRun.finished;
    progress.wavBytes = jobRun.wavBytesTotal;
    progress.wavBytesDone = jobRun.wavBytesFinished;
    for (size_t w = 0; w < jobRun.slotCount; ++w) {
        const WorkerSlot& slot = jobRun.slots[w];
        if (slot.inHand == nullptr) {
            continue;
        }
        const int32_t percent = std::clamp(
            slot.inHand->encodedPercent.load(std::memory_order_relaxed), int32_t{0}, int32_t{100});
        progress.wavBytesDone += slot.wavBytes / 100 * static_cast<uint64_t>(percent);
    }
    return progress;
}

int EncodedPercent(const JobProgress& progress) {
    const uint64_t total = progress.wavBytes;
    const uint64_t done = progress.wavBytesDone;
    if (done >= total) {
        return 100;  // also a job of no bytes
    }
    // done × 100 would wrap past 2^64 / 100 bytes: done is added a hundred times to what is
    // left below total instead, and each time the sum reaches total counts one percent.
    const uint64_t missing = total - done;
    uint64_t rest = 0;
    int share = 0;
    for (int i = 0; i < 100; ++i) {
        if (rest >= missing) {
            rest -= missing;
            ++share;
        } else {
            rest += done;
        }
    }
    return share;
}
