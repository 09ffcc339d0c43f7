// Whether two names in one folder are one entry, as that folder's file system compares names:
// for telling before anything is written that two outputs would be one file.
#pragma once

#include <string>
#include <string_view>

// True when the folder takes names that differ only in the case of their letters for one
// entry (a Linux folder with the casefold attribute, a FAT or NTFS folder); false for one that
// compares names byte for byte, and for one that cannot be looked at. On Windows, which
// opens names ignoring their case, true for every folder but one marked case-sensitive.
bool FolderIgnoresNameCase(const std::string& folder);

// The name with its letters in one case: two names that a folder ignoring letter case takes
// for one entry give the same text. It folds the Latin, Greek, Cyrillic and Armenian letters
// that have a case, the full-width Latin ones, and ß as "ss"; everything else, bytes that are
// not UTF-8 among it, stays as it is (so do the two ways Unicode has of writing an accented
// letter). Folding more than a file system does only makes two outputs wait for each other,
// so where systems differ it folds as the one that folds most. The same on every system.
std::string FoldNameCase(std::string_view name);

// For tests: true makes FolderIgnoresNameCase answer true for every folder, as on a file
// system that ignores letter case throughout; false restores the default.
void TreatEveryFolderAsIgnoringNameCase(bool ignoring);
