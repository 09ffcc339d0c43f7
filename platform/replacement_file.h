// Writing a file that replaces its target only once it is complete: the data go to a hidden
// temporary file beside the target, which is renamed over it after every write and the close
// succeeded. A failed or abandoned write leaves the target as it was and nothing else behind.
#pragma once

#include <cstdio>
#include <string>

struct ReplacementFile {
    FILE* stream = nullptr;  // where the caller writes; nullptr when none was opened
    std::string temporaryPath;
    std::string targetPath;
};

// Opens the temporary file, with the permissions a newly created file would get. False when
// the folder cannot take a new file, or when the target exists but cannot be opened for
// writing (it stays as it would under a plain overwrite).
bool BeginReplacement(const std::string& targetPath, ReplacementFile& file);

// Closes the temporary file and, when written is true and the close reported no error, renames
// it over the target; otherwise removes it. Returns whether the target was replaced.
bool FinishReplacement(ReplacementFile& file, bool written);
