#include "platform/file_system.h"

#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

bool IsFolderPath(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

// Every entry but "." and "..", in the order the file system gives them; error gets the errno
// value of a read that failed, or ENOMEM when the list could not grow.
void ReadFolderEntries(DIR* dir, const std::string& path, std::vector<FolderEntry>& entries,
                       int& error) {
    for (;;) {
        // readdir tells the end from an error only by errno.
        errno = 0;
        const dirent* found = readdir(dir);
        if (found == nullptr) {
            error = errno;
            return;
        }
        FolderEntry entry;
        entry.name = found->d_name;
        if (entry.name == "." || entry.name == "..") {
            continue;
        }
        if (found->d_type == DT_UNKNOWN) {
            // Some file systems leave the kind out; lstat, so that a link is still not a folder.
            struct stat info;
            const std::string full = path + "/" + entry.name;
            entry.isFolder = lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        } else {
            entry.isFolder = found->d_type == DT_DIR;
        }
        try {
            entries.push_back(std::move(entry));
        } catch (const std::bad_alloc&) {
            error = ENOMEM;
            return;
        }
    }
}

}  // namespace

FolderListing* OpenFolderListing(const std::string& path, int& error) {
    FolderListing* listing = new (std::nothrow) FolderListing;
    if (listing == nullptr) {
        error = ENOMEM;
        return nullptr;
    }
    // opendir opens with O_NONBLOCK and O_DIRECTORY: a FIFO put in the folder's place is
    // refused at once instead of waiting for a writer.
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        error = errno;
        delete listing;
        return nullptr;
    }
    ReadFolderEntries(dir, path, listing->entries, listing->error);
    closedir(dir);
    SortFolderListing(*listing);
    return listing;
}

uint64_t FileSizeInBytes(const std::string& path, int* error) {
    // stat opens nothing, so neither the permissions nor a FIFO's missing writer stop us from
    // learning the size.
    struct stat info;
    const bool known = stat(path.c_str(), &info) == 0;
    if (error != nullptr) {
        *error = known ? 0 : errno;
    }
    return known && S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
}

bool PathEntryExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool CreateFolder(const std::string& path, unsigned permissions) {
    if (path.empty()) {
        return false;
    }
    // Each folder above first, from the top. A failure tells nothing by itself (most of them
    // exist already); whether the last one is a folder in the end is all that counts.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), static_cast<mode_t>(permissions));
    }
    mkdir(path.c_str(), static_cast<mode_t>(permissions));
    return IsFolderPath(path);
}

FILE* OpenRegularFileForReading(const std::string& path, uint64_t* size) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat status;
    const int flags = fcntl(descriptor, F_GETFL);
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(descriptor);
        return nullptr;
    }
    FILE* file = fdopen(descriptor, "rb");
    if (file == nullptr) {
        close(descriptor);
    } else if (size != nullptr) {
        *size = static_cast<uint64_t>(status.st_size);
    }
    return file;
}

bool QueryFileIdentity(const std::string& path, FileIdentity& identity) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.inode = static_cast<uint64_t>(info.st_ino);
    return true;
}
