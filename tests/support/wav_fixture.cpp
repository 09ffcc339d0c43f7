/*
 * Builds WAV files in memory byte by byte and does the small file jobs tests need around them. The
 * layers nest: integers and four-character codes make chunks, a format chunk and a data chunk make
 * a RIFF file, and seeded noise fills the data, so equal arguments give equal bytes. File contents
 * pass through the program's own OpenFileStream, while listing and removing folders use
 * std::filesystem with UTF-8 names converted on the way. Failures come back as false or an empty
 * result.
 */
#include "tests/support/wav_fixture.h"

#include "platform/file_streams.h"
#include "platform/file_system.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fixture {

namespace {

// A path of UTF-8 bytes as the library's path: the bytes as they are where names are bytes,
// converted from UTF-8 where the system's names are wide.
std::filesystem::path FileSystemPath(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8Name(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace

// Low byte first, as RIFF wants, whatever the host's own order: 0x1234 becomes 34 12.
void AppendU16(Bytes& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendU32(Bytes& bytes, uint32_t value) {
    AppendU16(bytes, static_cast<uint16_t>(value));
    AppendU16(bytes, static_cast<uint16_t>(value >> 16));
}

// Exactly four characters are read and no terminator is written, so a shorter code needs its
// padding spaces, as in "fmt ".
void AppendFourCc(Bytes& bytes, const char* code) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(code[i]));
    }
}

// declaredSize is written as given and not checked against the body, so a header that disagrees
// with its data can be made. An odd body gets a zero byte that the size leaves out: 3 bytes of
// body take 4 + 4 + 3 + 1 = 12 bytes.
void AppendChunk(Bytes& bytes, const char* code, const Bytes& body, uint32_t declaredSize) {
    AppendFourCc(bytes, code);
    AppendU32(bytes, declaredSize);
    bytes.insert(bytes.end(), body.begin(), body.end());
    if (body.size() % 2 == 1) {
        bytes.push_back(0);
    }
}

void AppendChunk(Bytes& bytes, const char* code, const Bytes& body) {
    AppendChunk(bytes, code, body, static_cast<uint32_t>(body.size()));
}

Bytes MakeFormatBody(uint16_t tag, uint16_t channels, uint32_t samplesPerSec, uint16_t bits) {
    // Bytes in one frame across all channels: 2 channels of 16 bits give 32 / 8 = 4, and at 44100
    // frames a second the byte rate below is 176400.
    const uint16_t blockAlign = static_cast<uint16_t>(channels * bits / 8);
    Bytes body;
    AppendU16(body, tag);
    AppendU16(body, channels);
    AppendU32(body, samplesPerSec);
    AppendU32(body, samplesPerSec * blockAlign);
    AppendU16(body, blockAlign);
    AppendU16(body, bits);
    return body;
}

Bytes MakeRiffWave(const Bytes& chunks) {
    Bytes bytes;
    AppendFourCc(bytes, "RIFF");
    // The size covers "WAVE" and the chunks but not the 8 bytes of "RIFF" and the size itself: 36
    // bytes of chunks give 40 in a file of 48.
    AppendU32(bytes, static_cast<uint32_t>(4 + chunks.size()));
    AppendFourCc(bytes, "WAVE");
    bytes.insert(bytes.end(), chunks.begin(), chunks.end());
    return bytes;
}

Bytes MakeWavFile(uint16_t channels, uint32_t samplesPerSec, uint16_t bits, const Bytes& data) {
    return MakeWavFileWithTag(1, channels, samplesPerSec, bits, data);
}

Bytes MakeWavFileWithTag(uint16_t tag, uint16_t channels, uint32_t samplesPerSec, uint16_t bits,
                         const Bytes& data) {
    Bytes chunks;
    AppendChunk(chunks, "fmt ", MakeFormatBody(tag, channels, samplesPerSec, bits));
    AppendChunk(chunks, "data", data);
    return MakeRiffWave(chunks);
}

Bytes MakeNoise(uint32_t frameCount, int channels, int bits, uint32_t seed) {
    const size_t samples = size_t{frameCount} * static_cast<size_t>(channels);
    Bytes bytes;
    bytes.reserve(samples * static_cast<size_t>(bits / 8));
    // The + 1 gives seed 0 the state 1; from state 0 xorshift would yield zeros for ever.
    uint32_t state = seed * 2654435761u + 1u;
    for (size_t i = 0; i < samples; ++i) {
        // xorshift32: cheap, and the same everywhere.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The samples come from the top bits of the state. With seed 0 the first state is 0x42021,
        // which gives the byte 0 at 8 bits and the value 4, stored as 04 00, at 16 bits.
        if (bits == 8) {
            bytes.push_back(static_cast<uint8_t>(state >> 24));
        } else {
            AppendU16(bytes, static_cast<uint16_t>(state >> 16));
        }
    }
    return bytes;
}

// An empty path does nothing, and errors are dropped, so cleaning up cannot fail a test.
void RemoveFolder(const std::string& path) {
    if (!path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(FileSystemPath(path), ignored);
    }
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
    FILE* file = OpenFileStream(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed even after a short write. It also flushes, so
    // a full disk may only show here.
    return std::fclose(file) == 0 && written;
}

// Returns the names in the order expected of a listing, or an empty list when a folder or file
// could not be made. It needs a file system that tells a.wav from A.WAV.
std::vector<std::string> WriteNameOrderFolder(const std::string& folder) {
    const std::string japanese = "\xE9\x9F\xB3.wav";  // "sound", past every ASCII name
    // Created in neither order, so that the file system's own order is no help.
    for (const char* subfolder : {"sub", "Z"}) {
        if (!CreateFolder(folder + "/" + subfolder, 0755)) {
            return {};
        }
    }
    for (const std::string& name :
         {std::string("b.wav"), japanese, std::string("a2.wav"), std::string("Z/y.wav"),
          std::string("a.wav"), std::string("sub/c.wav"), std::string("A.WAV")}) {
        if (!WriteFileBytes(folder + "/" + name, MakeSmallWav(1, 16, 8000))) {
            return {};
        }
    }
    // A.WAV and a.wav tie without case, and then the bytes decide: 'A' is 0x41, 'a' 0x61.
    return {"A.WAV", "a.wav", "a2.wav", "b.wav", "sub/c.wav", "Z/y.wav", japanese};
}

// A file that cannot be opened reads as empty, just like one with no bytes.
Bytes ReadFileBytes(const std::string& path) {
    Bytes bytes;
    FILE* file = OpenFileStream(path, "rb");
    if (file == nullptr) {
        return bytes;
    }
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.insert(bytes.end(), block, block + n);
    }
    std::fclose(file);
    return bytes;
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error argument, a folder that cannot be opened yields an empty list instead of an
    // exception. Subfolders are named but not entered.
    for (const auto& entry : std::filesystem::directory_iterator(FileSystemPath(path), error)) {
        names.push_back(Utf8Name(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A tenth of a second of noise: at 8000 Hz, mono and 16 bits, that is 800 frames or 1600 data
// bytes, and 1644 bytes with the headers.
Bytes MakeSmallWav(uint16_t channels, uint16_t bits, uint32_t samplesPerSec, uint32_t seed) {
    return MakeWavFile(channels, samplesPerSec, bits,
                       MakeNoise(samplesPerSec / 10, channels, bits, seed));
}

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

bool IsOggFile(const std::string& path) {
    Bytes bytes = ReadFileBytes(path);
    // The size test comes first to keep begin() + 4 inside the buffer; a file of just the four
    // letters does not count.
    return bytes.size() > 4 && std::string(bytes.begin(), bytes.begin() + 4) == "OggS";
}

}  // namespace fixture
