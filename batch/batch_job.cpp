#include "batch/batch_job.h"

#include "batch/job_runner.h"
#include "batch/ogg_encoder.h"
#include "batch/pcm_sound.h"
#include "batch/results_text.h"
#include "batch/wav_reader.h"
#include "platform/file_system.h"
#include "resources/resource_ids.h"
#include "settings/config_file.h"

#include <algorithm>
#include <new>
#include <string_view>

BatchJob batchJob;

namespace {

const JobEvents& Events() { return *batchJob.atStart.events; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<unsigned char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<unsigned char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// A failed allocation is the one failure of a heap copy; the list keeps what it had.
bool AppendSourcePath(std::vector<std::string>& sourcePaths, const std::string& path,
                      uint64_t size) {
    try {
        sourcePaths.push_back(path);
    } catch (const std::bad_alloc&) {
        return false;
    }
    try {
        batchJob.byWorker.sourceBytes.push_back(size);
    } catch (const std::bad_alloc&) {
        sourcePaths.pop_back();
        return false;
    }
    return true;
}

// A failed allocation only loses the note, never the walk.
void NoteUnreadEntry(const std::string& path, bool isFolder, int error) {
    try {
        batchJob.byWorker.unreadEntries.push_back(UnreadEntry{path, isFolder, error});
    } catch (const std::bad_alloc&) {
    }
}

void ShowFindCount(const std::vector<std::string>& sourcePaths) {
    Events().counter(Events().context, JobCounter::Find, static_cast<unsigned>(sourcePaths.size()));
}

// One source more: its path, its row (shown as the list names it) and the Find count. False
// when the list could not take it.
bool AddSource(std::vector<std::string>& sourcePaths, const std::string& path,
               std::string_view shown, uint64_t size) {
    if (!AppendSourcePath(sourcePaths, path, size)) {
        return false;
    }
    Events().sourceCollected(Events().context, static_cast<int>(sourcePaths.size() - 1), shown,
                             path, size);
    ShowFindCount(sourcePaths);
    return true;
}

// The same text, or one file under two names (a link, or the source given as x.ogg).
bool NamesSameFile(const std::string& source, const std::string& oggPath) {
    if (source == oggPath) {
        return true;
    }
    FileIdentity sourceFile;
    FileIdentity oggFile;
    return QueryFileIdentity(source, sourceFile) && QueryFileIdentity(oggPath, oggFile) &&
           sourceFile.device == oggFile.device && sourceFile.inode == oggFile.inode;
}

SkipDecision DecideAboutExistingOgg(const std::string& source, const std::string& oggPath) {
    if (!FileExists(oggPath)) {
        return SkipDecision::Encode;
    }
    // Only an .ogg that exists can be the source; no question may offer to write over it.
    if (NamesSameFile(source, oggPath)) {
        return SkipDecision::Refuse;
    }
    int32_t policy = batchJob.atStart.config.existingOggPolicy;
    if (policy == ExistingOggPolicy::Skip) {
        return SkipDecision::Skip;
    }
    if (policy != ExistingOggPolicy::Ask) {
        return SkipDecision::Encode;  // Overwrite, and every value the settings do not know
    }
    DialogAnswer answer = Events().askOverwrite(Events().context, oggPath);
    if (answer == DialogAnswer::Yes) {
        return SkipDecision::Encode;
    }
    if (answer == DialogAnswer::No) {
        return SkipDecision::Skip;
    }
    // Cancel, or a question that could not be asked because the window is gone: nothing may
    // be overwritten unasked.
    return SkipDecision::Cancel;
}

}  // namespace

void BeginBatchJob(const JobEvents& events, const std::vector<std::string>& inputs) {
    batchJob.atStart.events = &events;
    events.starting(events.context, inputs);
    batchJob.atStart.inputs = inputs;
    batchJob.atStart.config = currentConfig;
    ForgetJobProgress();
    batchJob.busy.store(true, std::memory_order_relaxed);
    events.busy(events.context);
}

void EndBatchJob(bool listCompleted) {
    const JobEvents& events = *batchJob.atStart.events;
    events.listEnded(events.context, listCompleted);
    batchJob.byWorker.sourcePaths.clear();
    batchJob.byWorker.sourcePaths.shrink_to_fit();
    batchJob.byWorker.sourceBytes.clear();
    batchJob.byWorker.sourceBytes.shrink_to_fit();
    events.ending(events.context);
    batchJob.busy.store(false, std::memory_order_relaxed);
    events.idle(events.context);
}

uint64_t QueryFileSize(const std::string& path) { return FileSizeInBytes(path); }

bool FileExists(const std::string& path) { return PathEntryExists(path); }

bool CollectWavFolder(const std::string& folder, const std::string& extension,
                      std::vector<std::string>& sourcePaths) {
    int error = 0;
    FolderListing* listing = OpenFolderListing(folder, error);
    if (listing == nullptr) {
        // An unreadable folder holds nothing for us, and the walk goes on.
        NoteUnreadEntry(folder, true, error);
        return true;
    }
    std::string wanted = "." + extension;
    FolderEntry entry;
    while (NextFolderEntry(listing, entry)) {
        if (batchJob.cancelRequested.load(std::memory_order_relaxed)) {
            CloseFolderListing(listing);
            return false;
        }
        std::string fullPath = folder + "/" + entry.name;
        if (entry.isFolder) {
            if (!CollectWavFolder(fullPath, extension, sourcePaths)) {
                CloseFolderListing(listing);
                return false;
            }
            continue;
        }
        if (!EqualIgnoringCase(PathExtension(entry.name), wanted)) {
            continue;
        }
        uint64_t size = FileSizeInBytes(fullPath, &error);
        if (size == 0) {
            // Empty files are passed over in silence, files that could not be looked at not.
            if (error != 0) {
                NoteUnreadEntry(fullPath, false, error);
            }
            continue;
        }
        // The row shows the path below the dropped folder, without the separator after it; with
        // several inputs (a base length below 0) the path as walked, which starts with its input.
        const int32_t base = batchJob.droppedFolderLength.load(std::memory_order_relaxed);
        size_t skip = base < 0 ? 0 : static_cast<size_t>(base) + 1;
        if (!AddSource(sourcePaths, fullPath,
                       std::string_view(fullPath).substr(std::min(skip, fullPath.size())), size)) {
            CloseFolderListing(listing);
            return true;
        }
    }
    if (FolderListingError(listing) != 0) {
        NoteUnreadEntry(folder, true, FolderListingError(listing));
    }
    CloseFolderListing(listing);
    return true;
}

bool CollectWavFile(const std::string& path, std::vector<std::string>& sourcePaths) {
    uint64_t size = QueryFileSize(path);
    if (size == 0) {
        return false;
    }
    return AddSource(sourcePaths, path, PathFileName(path), size);
}

std::string OggPathOf(const std::string& source) {
    return std::string(PathWithoutExtension(source)) + ".ogg";
}

namespace {

// Each row names its input as given, so that two a.wav from two inputs can be told apart.
bool CollectSeveralInputs(const std::vector<std::string>& inputs) {
    batchJob.droppedFolderLength.store(-1, std::memory_order_relaxed);
    for (const std::string& input : inputs) {
        if (batchJob.cancelRequested.load(std::memory_order_relaxed)) {
            return false;
        }
        if (IsFolderPath(input)) {
            if (!CollectWavFolder(input, "wav", batchJob.byWorker.sourcePaths)) {
                return false;
            }
            continue;
        }
        int error = 0;
        const uint64_t size = FileSizeInBytes(input, &error);
        if (size == 0) {
            NoteUnreadEntry(input, false, error);
            continue;
        }
        if (!AddSource(batchJob.byWorker.sourcePaths, input, input, size)) {
            return true;
        }
    }
    return true;
}

}  // namespace

bool CollectDroppedSources() {
    for (JobCounter counter :
         {JobCounter::Find, JobCounter::Ok, JobCounter::Skip, JobCounter::Error}) {
        Events().counter(Events().context, counter, 0);
    }
    batchJob.byWorker.unreadEntries.clear();

    if (batchJob.atStart.inputs.size() > 1) {
        return CollectSeveralInputs(batchJob.atStart.inputs);
    }
    const std::string dropped =
        batchJob.atStart.inputs.empty() ? std::string() : batchJob.atStart.inputs[0];
    if (IsFolderPath(dropped)) {
        batchJob.droppedFolderLength.store(static_cast<int32_t>(dropped.size()),
                                           std::memory_order_relaxed);
        return CollectWavFolder(dropped, "wav", batchJob.byWorker.sourcePaths);
    }
    batchJob.droppedFolderLength.store(0, std::memory_order_relaxed);
    return CollectWavFile(dropped, batchJob.byWorker.sourcePaths);
}

bool TakeUpSource(size_t index, SourceInHand& source) {
    source.row = static_cast<int>(index);
    Events().sourceStarted(Events().context, source.row);
    const std::string& path = batchJob.byWorker.sourcePaths[index];
    // A failed read leaves no data to release.
    source.readable = ReadWavFile(path, source.sound, &source.failure.read);
    if (!source.readable) {
        return true;
    }
    Events().sourceFormat(Events().context, source.row, source.sound.channels,
                          source.sound.bitsPerSample,
                          static_cast<int32_t>(source.sound.samplesPerSec));
    source.oggPath = OggPathOf(path);
    source.decision = DecideAboutExistingOgg(path, source.oggPath);
    if (source.decision == SkipDecision::Refuse) {
        source.failure.encode.fault = OggFault::ReplacesItsSource;
    } else if (source.decision == SkipDecision::Cancel) {
        batchJob.cancelRequested.store(true, std::memory_order_relaxed);
        ReleasePcmSound(source.sound);
        return false;
    }
    return true;
}

int64_t ConvertSource(SourceInHand& source, float quality, const std::atomic<bool>& stop) {
    int64_t result = OggResultSkip;
    if (!source.readable || source.decision == SkipDecision::Refuse) {
        result = OggResultError;
    } else if (source.decision == SkipDecision::Encode) {
        // No file reaches 2^63 bytes: every size fits.
        result = EncodeOggVorbis(source.oggPath, source.sound, quality, stop, source.encodedPercent,
                                 &source.failure.encode)
                     ? static_cast<int64_t>(QueryFileSize(source.oggPath))
                     : OggResultError;
    }
    ReleasePcmSound(source.sound);
    return result;
}

void ReportOutcome(const SourceInHand& source, int64_t oggResult) {
    Events().sourceOutcome(Events().context, source.row, oggResult, source.failure);
}

void CountOutcome(int64_t oggResult, OutcomeCounts& counts) {
    if (oggResult == OggResultError) {
        Events().counter(Events().context, JobCounter::Error, ++counts.error);
    } else if (oggResult == OggResultSkip) {
        Events().counter(Events().context, JobCounter::Skip, ++counts.skip);
    } else {
        Events().counter(Events().context, JobCounter::Ok, ++counts.ok);
    }
}
