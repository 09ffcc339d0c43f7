// Writing a file that replaces its target only once it is complete. The data go to a file
// without a name in the target's folder (O_TMPFILE), which takes the target's name once every
// write succeeded. Where the name is free it is linked to it at once (a link never takes a
// name that exists, so nothing is clobbered), and loses it again should the close then fail;
// otherwise the close comes first, and a hidden name is renamed over the target. A process
// that fails, stops or is killed before that leaves the target as it was and nothing else
// behind. Where the file system cannot make files without
// a name, or /proc is missing, a hidden named temporary file takes its place; that one a kill
// leaves behind.
//
// On Windows every file has a name: the data go to a hidden temporary file in the target's
// folder that the system deletes should the process end before the file is complete. Once it
// is, it is kept, unhidden, and renamed over the target by its handle; only a kill between
// the keeping and the rename leaves it behind, complete, under its temporary name. The new
// file gets what the folder passes on to new files, never the replaced file's attributes or
// access list. A target that another program holds open without sharing its deletion cannot
// be replaced, and the reason says it is in use; one held by this program's own readers is.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct ReplacementFile {
    FILE* stream = nullptr;     // where the caller writes; nullptr when none was opened
    std::string temporaryPath;  // the named temporary file; empty while the file has no name
    std::string targetPath;
    bool targetExisted = false;      // an entry had the target's name when the file was opened
    std::unique_ptr<char[]> buffer;  // the stream's, while it is open
    // How the system is to delete the file should the process end before it is complete, and
    // so how it is kept once it is: Windows has two ways, and each file keeps the one it took.
    int deletionWay = 0;
};

// Opens the file to write. It gets the permission bits of the regular file it replaces, and
// its owner and group where fchown allows; a new file, or one that replaces a symbolic link,
// gets what a newly created file would get. False when the folder cannot take a new file, or
// when the target exists but cannot be opened for writing (it stays as it would under a plain
// overwrite).
bool BeginReplacement(const std::string& targetPath, ReplacementFile& file);

// Closes the file and, when written is true and the close reported no error, puts it in the
// target's place (a symbolic link there is replaced itself, never the file it points to);
// otherwise discards it. Returns whether the target was replaced.
bool FinishReplacement(ReplacementFile& file, bool written);

// For tests: false makes every later replacement take the named temporary file, as on a file
// system without O_TMPFILE; true restores the default. On Windows, where every replacement
// takes a named file, it changes nothing.
void AllowUnnamedReplacementFiles(bool allowed);
