/*
 * Opens, seeks and tells stdio streams with 64-bit offsets, and reads at an offset past the
 * stream's buffer.
 */
#include "platform/file_streams.h"

#include <unistd.h>

#include <cerrno>

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

FILE* OpenFileStream(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool SeekFileStream(FILE* stream, int64_t offset, int origin) {
    return fseeko(stream, static_cast<off_t>(offset), origin) == 0;
}

int64_t FileStreamPosition(FILE* stream) { return ftello(stream); }

int64_t ReadFileStreamAt(FILE* stream, uint64_t offset, void* buffer, size_t bytes) {
    const int descriptor = fileno(stream);
    for (;;) {
        // pread leaves the file position alone, so a sequential read of the same stream is not
        // disturbed.
        const ssize_t got = pread(descriptor, buffer, bytes, static_cast<off_t>(offset));
        // Only an interrupted read is repeated; a short count is returned as it is.
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}
