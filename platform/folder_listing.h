// What a folder listing holds while it is read, for the systems' implementations of
// OpenFolderListing (file_system.h): they fill the entries and end with SortFolderListing; the
// rest of the listing's operations are the same on every system. Only the platform includes
// this header.
#pragma once

#include "platform/file_system.h"

#include <cstddef>
#include <vector>

struct FolderListing {
    std::vector<FolderEntry> entries;  // sorted
    size_t next = 0;
    int error = 0;  // of the read that ended the listing early
};

// Puts the entries in FolderNameBefore's order.
void SortFolderListing(FolderListing& listing);
