#include "platform/replacement_file.h"

#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<bool> unnamedFilesAllowed{true};

// The hidden names start alike whichever way the file was made, so that a leftover of ours is
// recognisable; no source has this name or extension, so none can collide with it.
constexpr const char* kHiddenPrefix = "/.vq-partial-";

// umask() can only be read by changing it, which races with files that other threads create
// meanwhile; the kernel also reports it in /proc.
mode_t ReadUmask() {
    mode_t mask = 077;  // unknown: keep the new file private rather than guess it open
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return mask;
    }
    char* line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, status) >= 0) {
        if (std::strncmp(line, "Umask:", 6) == 0) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(line + 6, &end, 8);
            if (end != line + 6 && value <= 0777) {
                mask = static_cast<mode_t>(value);
            }
            break;
        }
    }
    std::free(line);
    std::fclose(status);
    return mask;
}

// The stream's buffer is ours: stdio would ask the file for its block size first, one call
// per file more, and write the pages of a long sound in a great many small pieces.
constexpr size_t kStreamBufferBytes = 64 * 1024;

// An entry that could not be opened for writing stays as it was, as it would under a plain
// overwrite; the rename alone would replace it. A link to nowhere is replaced as a free name
// would be taken.
bool CanReplace(const std::string& targetPath) {
    const int descriptor = open(targetPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return errno == ENOENT;
    }
    close(descriptor);
    return true;
}

std::string ProcPathOf(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// Linking the unnamed file needs /proc; without it the data could be written but never named.
// Once seen to work it is taken as given: /proc stays where it is for the process's life.
bool CanBeLinkedThroughProc(int descriptor) {
    static std::atomic<bool> seenToWork{false};
    if (seenToWork.load(std::memory_order_relaxed)) {
        return true;
    }
    struct stat opened;
    struct stat seen;
    const bool works = fstat(descriptor, &opened) == 0 &&
                       stat(ProcPathOf(descriptor).c_str(), &seen) == 0 &&
                       opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino;
    if (works) {
        seenToWork.store(true, std::memory_order_relaxed);
    }
    return works;
}

// -1 when none was made; useNamedFile then tells whether a named temporary file should take
// its place: where the file system cannot make one (some network and FUSE file systems answer
// EOPNOTSUPP, kernels that predate O_TMPFILE EISDIR or EINVAL) or /proc is missing.
int OpenUnnamedFile(const std::string& folder, bool& useNamedFile) {
    useNamedFile = true;
    if (!unnamedFilesAllowed.load(std::memory_order_relaxed)) {
        return -1;
    }
    // Without O_EXCL, so that the file can be given a name once it is complete. The kernel
    // applies the umask (or the folder's default ACL) to the mode, as for any new file.
    const int descriptor = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        useNamedFile = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        return -1;
    }
    if (!CanBeLinkedThroughProc(descriptor)) {
        close(descriptor);
        return -1;
    }
    useNamedFile = false;
    return descriptor;
}

// mkstemp makes the file 0600; give it what any newly created file would get. Best effort:
// some filesystems (FAT) refuse, and there the mount decides anyway.
int OpenNamedFile(ReplacementFile& file) {
    file.temporaryPath = PathFolder(file.targetPath) + kHiddenPrefix + "XXXXXX";
    const int descriptor = mkostemp(file.temporaryPath.data(), O_CLOEXEC);
    if (descriptor < 0) {
        file.temporaryPath.clear();
        return -1;
    }
    (void)fchmod(descriptor, 0666 & ~ReadUmask());
    return descriptor;
}

// Owner and group where allowed (as root); otherwise a member of the old file's group may
// still keep the group.
bool KeepOwner(int descriptor, const struct stat& previous) {
    return fchown(descriptor, previous.st_uid, previous.st_gid) == 0 ||
           fchown(descriptor, static_cast<uid_t>(-1), previous.st_gid) == 0;
}

// What the user set on the file being replaced carries over. Only a regular file counts: a
// link's own mode means nothing, and following it would copy the mode of a file elsewhere.
// Set-id and sticky bits are dropped; an audio file has no use for them, and under another
// owner they would be a hazard.
void KeepOwnerAndMode(int descriptor, const struct stat& previous) {
    if (!S_ISREG(previous.st_mode)) {
        return;
    }
    KeepOwner(descriptor, previous);
    (void)fchmod(descriptor, previous.st_mode & 0777);
}

std::string RandomSuffix() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        bits = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
               (static_cast<uint64_t>(getpid()) << 40);
    }
    std::string suffix(6, 'X');
    for (char& letter : suffix) {
        letter = letters[bits % (sizeof letters - 1)];
        bits /= sizeof letters - 1;
    }
    return suffix;
}

// link() never replaces a name: the complete file gets a hidden name of its own first and is
// renamed over the target. A kill between those two calls is the only one that leaves
// something behind: the complete file under its hidden name.
bool NameAndRename(int descriptor, const std::string& targetPath) {
    const std::string procPath = ProcPathOf(descriptor);
    const std::string prefix = PathFolder(targetPath) + kHiddenPrefix;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string hiddenPath = prefix + RandomSuffix();
        if (linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, hiddenPath.c_str(), AT_SYMLINK_FOLLOW) !=
            0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        if (std::rename(hiddenPath.c_str(), targetPath.c_str()) != 0) {
            unlink(hiddenPath.c_str());
            return false;
        }
        return true;
    }
    return false;
}

bool CloseStream(FILE* stream, bool written) {
    // The last buffered bytes reach the file only now, so a full disk or a quota may show
    // only here, or only at the close.
    const bool flushed = written && std::fflush(stream) == 0;
    return std::fclose(stream) == 0 && flushed;
}

// Where the name was free, the file takes it while still open, which costs no second
// descriptor and no rename. A name that came meanwhile is replaced as one that was there.
bool LinkToFreeName(ReplacementFile& file, bool written, bool& nameTaken) {
    nameTaken = false;
    const bool flushed = written && std::fflush(file.stream) == 0;
    if (!flushed) {
        return false;
    }
    if (linkat(AT_FDCWD, ProcPathOf(fileno(file.stream)).c_str(), AT_FDCWD,
               file.targetPath.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        nameTaken = errno == EEXIST;
        return false;
    }
    const bool closed = std::fclose(file.stream) == 0;
    file.stream = nullptr;
    if (!closed) {
        // The name is ours: the link above could not have taken another's.
        unlink(file.targetPath.c_str());
    }
    return closed;
}

bool FinishUnnamed(ReplacementFile& file, bool written) {
    if (!file.targetExisted) {
        bool nameTaken = false;
        if (LinkToFreeName(file, written, nameTaken)) {
            return true;
        }
        if (!nameTaken) {
            if (file.stream != nullptr) {
                // The reason of the failure is the caller's to tell, not the close's.
                const int error = errno;
                std::fclose(file.stream);
                file.stream = nullptr;
                errno = error;
            }
            return false;
        }
    }
    // A second descriptor keeps the file alive after the close, whose error must be known
    // before the file may take the target's place.
    const int kept = fcntl(fileno(file.stream), F_DUPFD_CLOEXEC, 0);
    const bool closed = CloseStream(file.stream, written);
    file.stream = nullptr;
    const bool replaced = kept >= 0 && closed && NameAndRename(kept, file.targetPath);
    if (kept >= 0) {
        close(kept);
    }
    return replaced;
}

bool FinishNamed(ReplacementFile& file, bool written) {
    const bool closed = CloseStream(file.stream, written);
    file.stream = nullptr;
    const bool replaced =
        closed && std::rename(file.temporaryPath.c_str(), file.targetPath.c_str()) == 0;
    if (!replaced) {
        unlink(file.temporaryPath.c_str());
    }
    return replaced;
}

}  // namespace

bool BeginReplacement(const std::string& targetPath, ReplacementFile& file) {
    file.stream = nullptr;
    file.targetPath = targetPath;
    file.temporaryPath.clear();
    // One look tells a free name from one to replace; only the latter needs more.
    struct stat previous;
    file.targetExisted = lstat(targetPath.c_str(), &previous) == 0;
    if (file.targetExisted && !CanReplace(targetPath)) {
        return false;
    }
    bool useNamedFile = false;
    int descriptor = OpenUnnamedFile(PathFolder(targetPath), useNamedFile);
    if (descriptor < 0 && useNamedFile) {
        descriptor = OpenNamedFile(file);
    }
    if (descriptor < 0) {
        return false;
    }
    if (file.targetExisted) {
        KeepOwnerAndMode(descriptor, previous);
    }
    file.stream = fdopen(descriptor, "wb");
    if (file.stream == nullptr) {
        close(descriptor);
        if (!file.temporaryPath.empty()) {
            unlink(file.temporaryPath.c_str());
        }
        return false;
    }
    // Without it the stream takes a buffer of its own.
    file.buffer.reset(new (std::nothrow) char[kStreamBufferBytes]);
    if (file.buffer != nullptr) {
        setvbuf(file.stream, file.buffer.get(), _IOFBF, kStreamBufferBytes);
    }
    return true;
}

bool FinishReplacement(ReplacementFile& file, bool written) {
    if (file.stream == nullptr) {
        return false;
    }
    const bool replaced =
        file.temporaryPath.empty() ? FinishUnnamed(file, written) : FinishNamed(file, written);
    // The stream is closed on every way out, so its buffer is free.
    file.buffer.reset();
    return replaced;
}

void AllowUnnamedReplacementFiles(bool allowed) {
    unnamedFilesAllowed.store(allowed, std::memory_order_relaxed);
}
