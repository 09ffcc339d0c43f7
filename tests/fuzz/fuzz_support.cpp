/*
 * Stops the run when a property fails, puts an input behind a path, keeps one scratch folder for
 * the process, and reads an input as a stream of numbers. On Windows the path names one file in a
 * temporary folder, elsewhere one in-memory file reached through its descriptor. Either way a new
 * input replaces the last one, so a path must be read before the next is asked for.
 */
#include "tests/fuzz/fuzz_support.h"

#include "tests/support/wav_fixture.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>

void FuzzFailure(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
    std::abort();
}

#if defined(_WIN32)

static std::string inputFolder;

static void RemoveInputFolder() { fixture::RemoveFolder(inputFolder); }

// Windows has no file in memory that a path opens: one file, rewritten, in a folder apart from
// the scratch folder, whose entries the targets check.
std::string InputFilePath(const uint8_t* data, size_t size) {
    if (inputFolder.empty()) {
        inputFolder = fixture::MakeTempFolder();
        FUZZ_REQUIRE(!inputFolder.empty());
        std::atexit(RemoveInputFolder);
    }
    const std::string path = inputFolder + "/input";
    FUZZ_REQUIRE(fixture::WriteFileBytes(path, fixture::Bytes(data, data + size)));
    return path;
}

#else

static int InputFile() {
    static const int descriptor = memfd_create("fuzz-input", 0);
    FUZZ_REQUIRE(descriptor >= 0);
    return descriptor;
}

std::string InputFilePath(const uint8_t* data, size_t size) {
    const int descriptor = InputFile();
    // Without this a shorter input would keep the tail of a longer one before it.
    FUZZ_REQUIRE(ftruncate(descriptor, 0) == 0);
    size_t written = 0;
    while (written < size) {
        // pwrite may write less than asked, so each round goes on from where the last one stopped.
        const ssize_t n = pwrite(descriptor, data + written, size - written,
                                 static_cast<off_t>(written));
        FUZZ_REQUIRE(n > 0);
        written += static_cast<size_t>(n);
    }
    // Opening this path opens the file anew, with an offset of its own.
    return "/proc/self/fd/" + std::to_string(descriptor);
}

#endif

static std::string scratchFolder;

static void RemoveScratchFolder() { fixture::RemoveFolder(scratchFolder); }

std::string ScratchFolder() {
    if (scratchFolder.empty()) {
        scratchFolder = fixture::MakeTempFolder();
        FUZZ_REQUIRE(!scratchFolder.empty());
        std::atexit(RemoveScratchFolder);
    }
    return scratchFolder;
}

bool HasMore(const InputBytes& input) { return input.offset < input.size; }

uint8_t TakeU8(InputBytes& input) {
    return HasMore(input) ? input.data[input.offset++] : 0;
}

uint16_t TakeU16(InputBytes& input) {
    // The low byte is taken in a statement of its own, since the operands of | have no fixed
    // order: bytes 34 12 give 0x1234, and a lone last byte 34 gives 0x0034.
    const uint16_t low = TakeU8(input);
    return static_cast<uint16_t>(low | (TakeU8(input) << 8));
}
