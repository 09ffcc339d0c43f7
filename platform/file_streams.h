// C streams on files named by their UTF-8 bytes, and the calls on them that the C library
// leaves to each system: 64-bit offsets, and reads at an offset that leave the stream's own
// position alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// fopen of exactly the named file, in a binary mode ("rb", "wb", "ab", "r+b"); nullptr with
// errno set when it cannot be opened.
FILE* OpenFileStream(const std::string& path, const char* mode);

// fseek and ftell with offsets of 64 bits. SeekFileStream is false, with errno, on failure;
// FileStreamPosition gives -1 then.
bool SeekFileStream(FILE* stream, int64_t offset, int origin);
int64_t FileStreamPosition(FILE* stream);

// Reads up to bytes at offset of the stream's file, without moving the stream's position or
// going through its buffer. The count read (0 at the end), or -1 with errno on failure; a read
// interrupted by a signal is resumed.
int64_t ReadFileStreamAt(FILE* stream, uint64_t offset, void* buffer, size_t bytes);
