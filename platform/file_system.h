// Files and folders as the batch job needs them. Paths are UTF-8, spelled by the system's
// path rules (platform/path_rules.h, which also takes paths apart), and may be as long as the
// system allows; nothing here cuts them or treats "*" and "?" as patterns. On Windows every
// name a folder can hold is reached as spelled, "CON", "NUL" and a name that ends in a dot
// among them, and the errno values are those the C library gives the same failures (see
// platform/failure_reason.h for the rest).
#pragma once

#include "platform/path_rules.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// True for an existing folder, also when the path is a symbolic link to one.
bool IsFolderPath(const std::string& path);

// True when name a comes before name b in a folder's listing: by name, case-insensitively
// (each character in upper case, then by code point; bytes that are not UTF-8 after every
// character), and where that ties, by the bytes themselves. The file system the program was
// first made for lists every folder so, and users expect that order.
bool FolderNameBefore(std::string_view a, std::string_view b);

// A folder being listed, one entry at a time, its entries in FolderNameBefore's order.
struct FolderListing;

struct FolderEntry {
    std::string name;
    // Only a real folder counts: a symbolic link is never taken as a folder, so a walk cannot
    // follow a link loop. A link to a file is reported as a file. On Windows a junction, and any
    // other reparse point that stands for another place, counts as a link.
    bool isFolder = false;
};

// Reads the whole folder at once, to sort it. Returns nullptr when the folder cannot be opened
// for listing; error then holds the reason (an errno value).
FolderListing* OpenFolderListing(const std::string& path, int& error);
// Fills entry with the next entry ("." and ".." left out); false at the end of the listing.
bool NextFolderEntry(FolderListing* listing, FolderEntry& entry);
// After the last entry: 0 when the whole folder was read, else the errno value of the read that
// failed (the entries read before it are still listed).
int FolderListingError(const FolderListing* listing);
// Closes the listing and sets the pointer to nullptr.
void CloseFolderListing(FolderListing*& listing);

// The size of exactly the named regular file (a link is followed to its file); 0 when there is
// no such file or it is no regular file (a folder, a FIFO, a device). Needs no read permission
// on the file and never blocks. error, when given, gets the reason the file could not be looked
// at (an errno value), or 0 when it was looked at.
uint64_t FileSizeInBytes(const std::string& path, int* error = nullptr);

// True when an entry of exactly that name exists: a file, a folder, or a symbolic link, even
// one whose target is missing.
bool PathEntryExists(const std::string& path);

// Makes the folder, and any missing folder above it, with permissions (less what the umask
// takes away); folders that exist already are left as they are. True when path is a folder
// afterwards, also when it was one already. Windows has no such permissions: a new folder
// there gets what its parent passes on to new folders.
bool CreateFolder(const std::string& path, unsigned permissions = 0777);

// Opens exactly the named file for reading in binary mode, only when it is a regular file;
// nullptr otherwise. Never waits: a FIFO or a device put where a sound file was is refused at
// once, where a plain open of a FIFO would wait for a writer for ever. size, when given, gets
// the size of the file opened. On Windows a pipe or a device name is refused so, and the file
// stays free to be renamed over or deleted while it is read, as on Linux.
FILE* OpenRegularFileForReading(const std::string& path, uint64_t* size = nullptr);

// Where a file is kept: two paths name one file when both numbers agree (on Windows the
// volume's serial number and the file's index on it).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
};

// The identity of what path names, a symbolic link followed; false when there is nothing.
bool QueryFileIdentity(const std::string& path, FileIdentity& identity);
