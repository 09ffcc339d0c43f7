#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

struct FolderListing {
    std::vector<FolderEntry> entries;  // sorted
    size_t next = 0;
    int error = 0;  // of the read that ended the listing early
};

namespace {

// Bytes that are not UTF-8 come after every character, each by its own value.
constexpr uint32_t NotUtf8 = 0x110000;

// The code point that starts at text[at], and how many bytes it takes; a byte that starts no
// well-formed sequence (an overlong one, a surrogate, beyond U+10FFFF) stands for itself.
uint32_t NextNameUnit(std::string_view text, size_t at, size_t& length) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    length = 1;
    if (lead < 0x80) {
        return lead;
    }
    size_t count = 0;
    uint32_t point = 0;
    uint32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        count = 2, point = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3, point = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4, point = lead & 0x07, least = 0x10000;
    } else {
        return NotUtf8 + lead;
    }
    if (at + count > text.size()) {
        return NotUtf8 + lead;
    }
    for (size_t i = 1; i < count; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return NotUtf8 + lead;
        }
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return NotUtf8 + lead;
    }
    length = count;
    return point;
}

// Upper case as Unicode has it, whatever locale the process runs in; ASCII alone where the
// C library has no UTF-8 locale.
uint32_t UpperCase(uint32_t point) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (point >= NotUtf8) {
        return point;
    }
    if (utf8 != nullptr) {
        return static_cast<uint32_t>(towupper_l(static_cast<wint_t>(point), utf8));
    }
    return point >= 'a' && point <= 'z' ? point - 'a' + 'A' : point;
}

}  // namespace

bool FolderNameBefore(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        size_t lengthA = 0;
        size_t lengthB = 0;
        const uint32_t x = UpperCase(NextNameUnit(a, i, lengthA));
        const uint32_t y = UpperCase(NextNameUnit(b, j, lengthB));
        if (x != y) {
            return x < y;
        }
        i += lengthA;
        j += lengthB;
    }
    if (i < a.size() || j < b.size()) {
        return j < b.size();  // the shorter one, the other's start, comes first
    }
    return a < b;  // char_traits<char> compares as unsigned char
}

std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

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
    std::sort(listing->entries.begin(), listing->entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) {
                  return FolderNameBefore(a.name, b.name);
              });
    return listing;
}

bool NextFolderEntry(FolderListing* listing, FolderEntry& entry) {
    if (listing->next == listing->entries.size()) {
        return false;
    }
    entry = std::move(listing->entries[listing->next++]);
    return true;
}

int FolderListingError(const FolderListing* listing) {
    return listing->next == listing->entries.size() ? listing->error : 0;
}

void CloseFolderListing(FolderListing*& listing) {
    delete listing;
    listing = nullptr;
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
