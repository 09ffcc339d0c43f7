#include "platform/output_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<bool> everyFolderIgnoresCase{false};

// The name with the case of each ASCII letter turned; the name itself when it has none.
std::string OtherSpelling(const char* name) {
    std::string other = name;
    for (char& c : other) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return other;
}

// Asks the folder about the other spelling of the first of its entries that has a letter:
// a folder that ignores case finds that very entry under it. File systems that ignore case
// without an attribute to say so (FAT, exFAT, a share) answer only so.
bool FindsAnEntryUnderItsOtherSpelling(int folder) {
    const int listed = dup(folder);
    if (listed < 0) {
        return false;
    }
    DIR* listing = fdopendir(listed);
    if (listing == nullptr) {
        close(listed);
        return false;
    }
    bool ignores = false;
    while (const dirent* entry = readdir(listing)) {
        const std::string other = OtherSpelling(entry->d_name);
        if (other == entry->d_name) {
            continue;  // ".", "..", and names without a letter tell nothing
        }
        struct stat named;
        struct stat respelled;
        ignores = fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                  fstatat(folder, other.c_str(), &respelled, AT_SYMLINK_NOFOLLOW) == 0 &&
                  named.st_dev == respelled.st_dev && named.st_ino == respelled.st_ino;
        break;
    }
    closedir(listing);
    return ignores;
}

}  // namespace

bool FolderIgnoresNameCase(const std::string& folder) {
    if (everyFolderIgnoresCase.load(std::memory_order_relaxed)) {
        return true;
    }
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    bool ignores = false;
#ifdef FS_CASEFOLD_FL
    // File systems write an int here, some (through FUSE) the long that the request declares:
    // room for either, which holds the same flags in its low bits.
    long flags = 0;
    ignores = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
#endif
    if (!ignores) {
        ignores = FindsAnEntryUnderItsOtherSpelling(descriptor);
    }
    close(descriptor);
    return ignores;
}

void TreatEveryFolderAsIgnoringNameCase(bool ignoring) {
    everyFolderIgnoresCase.store(ignoring, std::memory_order_relaxed);
}
