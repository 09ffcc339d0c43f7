/*
 * Hands out a listing that was read and sorted beforehand by moving one index over its entries; a
 * stored read error is told only once that index has reached the end.
 */
#include "platform/folder_listing.h"

#include <algorithm>
#include <utility>

void SortFolderListing(FolderListing& listing) {
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) {
                  return FolderNameBefore(a.name, b.name);
              });
}

bool NextFolderEntry(FolderListing* listing, FolderEntry& entry) {
    if (listing->next == listing->entries.size()) {
        return false;
    }
    // Moved out, not copied: each entry can be handed out once.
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
