// What the fuzz targets share: the entry libFuzzer calls, a check that stops the run with the
// input kept, and the input handed over as a file, since the code under test reads paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// A property that must hold for every input. Aborting is what both libFuzzer and the replay
// take for a failure; libFuzzer then saves the input.
#define FUZZ_REQUIRE(condition) \
    ((condition) ? static_cast<void>(0) : FuzzFailure(#condition, __FILE__, __LINE__))

[[noreturn]] void FuzzFailure(const char* condition, const char* file, int line);

// A path whose file holds exactly the input: an in-memory file rewritten for each input, so
// that a run costs no disk writes.
std::string InputFilePath(const uint8_t* data, size_t size);

// A folder of this process's own, made on first use and removed when the process exits.
std::string ScratchFolder();

// Reads the input as a stream of numbers; past its end every read gives 0.
struct InputBytes {
    const uint8_t* data;
    size_t size;
    size_t offset = 0;
};

bool HasMore(const InputBytes& input);
uint8_t TakeU8(InputBytes& input);
uint16_t TakeU16(InputBytes& input);
