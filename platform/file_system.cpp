#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

struct FolderListing {
    DIR* dir = nullptr;
    std::string path;  // for the entries whose kind the listing does not tell
    int error = 0;     // of the last read
};

bool IsFolderPath(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string_view PathFileName(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view PathExtension(std::string_view path) {
    std::string_view name = PathFileName(path);
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string_view PathWithoutExtension(std::string_view path) {
    return path.substr(0, path.size() - PathExtension(path).size());
}

FolderListing* OpenFolderListing(const std::string& path, int& error) {
    FolderListing* listing = new (std::nothrow) FolderListing;
    if (listing == nullptr) {
        error = ENOMEM;
        return nullptr;
    }
    // opendir opens with O_NONBLOCK and O_DIRECTORY: a FIFO put in the folder's place is
    // refused at once instead of waiting for a writer.
    listing->dir = opendir(path.c_str());
    if (listing->dir == nullptr) {
        error = errno;
        delete listing;
        return nullptr;
    }
    listing->path = path;
    return listing;
}

bool NextFolderEntry(FolderListing* listing, FolderEntry& entry) {
    // readdir tells the end from an error only by errno.
    errno = 0;
    dirent* found = readdir(listing->dir);
    if (found == nullptr) {
        listing->error = errno;
        return false;
    }
    entry.name = found->d_name;
    if (found->d_type == DT_UNKNOWN) {
        // Some file systems leave the kind out; lstat, so that a link is still not a folder.
        struct stat info;
        std::string full = listing->path + "/" + entry.name;
        entry.isFolder = lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    } else {
        entry.isFolder = found->d_type == DT_DIR;
    }
    return true;
}

int FolderListingError(const FolderListing* listing) { return listing->error; }

void CloseFolderListing(FolderListing*& listing) {
    if (listing != nullptr) {
        closedir(listing->dir);
        delete listing;
        listing = nullptr;
    }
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

std::string PathFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}
