// SHA-256, small and on its own: the record of a blind test names each file by its hash, and
// no library the program links offers one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Sha256 {
    uint32_t state[8];
    uint64_t length = 0;  // bytes hashed so far
    uint8_t block[64];
    size_t used = 0;  // bytes waiting in block
};

void StartSha256(Sha256& hash);
void AddToSha256(Sha256& hash, const uint8_t* bytes, size_t count);
// The digest as 64 lower-case hexadecimal digits; the hash cannot take more bytes afterwards.
std::string FinishSha256(Sha256& hash);

// The size and the digest of the file at path; false when it cannot be opened or read.
bool HashFileSha256(const std::string& path, uint64_t& bytes, std::string& digest);
