#include "platform/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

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

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file that could not be opened for writing stays as it was, as it would under a plain
// overwrite; the rename alone would replace it.
bool CanReplace(const std::string& targetPath) {
    struct stat status;
    if (stat(targetPath.c_str(), &status) != 0) {
        return true;
    }
    const int descriptor = open(targetPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    close(descriptor);
    return true;
}

}  // namespace

bool BeginReplacement(const std::string& targetPath, ReplacementFile& file) {
    file.stream = nullptr;
    file.targetPath = targetPath;
    // Hidden, and without the extension of any source, so no source can collide with it.
    file.temporaryPath = FolderOf(targetPath) + "/.vq-partial-XXXXXX";
    if (!CanReplace(targetPath)) {
        return false;
    }
    const int descriptor = mkostemp(file.temporaryPath.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    // mkstemp makes the file 0600; give it what any newly created file would get. Best
    // effort: some filesystems (FAT) refuse, and there the mount decides anyway.
    (void)fchmod(descriptor, 0666 & ~ReadUmask());
    file.stream = fdopen(descriptor, "wb");
    if (file.stream == nullptr) {
        close(descriptor);
        unlink(file.temporaryPath.c_str());
        return false;
    }
    return true;
}

bool FinishReplacement(ReplacementFile& file, bool written) {
    if (file.stream == nullptr) {
        return false;
    }
    // The last buffered bytes reach the file only now, so a full disk or a quota may show
    // only here, or only at the close.
    bool replaced = written && std::fflush(file.stream) == 0;
    replaced = std::fclose(file.stream) == 0 && replaced;
    file.stream = nullptr;
    replaced = replaced && std::rename(file.temporaryPath.c_str(), file.targetPath.c_str()) == 0;
    if (!replaced) {
        unlink(file.temporaryPath.c_str());
    }
    return replaced;
}
