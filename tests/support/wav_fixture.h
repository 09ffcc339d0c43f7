// Test helpers: WAV files built byte by byte, and temporary folders to put them in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// In a namespace of their own, so that they never clash with the program's functions.
namespace fixture {

using Bytes = std::vector<uint8_t>;

// Little-endian numbers and four-character codes.
void AppendU16(Bytes& bytes, uint16_t value);
void AppendU32(Bytes& bytes, uint32_t value);
void AppendFourCc(Bytes& bytes, const char* code);

// A chunk: the code, the size (body's size unless declaredSize is given), the body and,
// when the size is odd, a pad byte.
void AppendChunk(Bytes& bytes, const char* code, const Bytes& body);
void AppendChunk(Bytes& bytes, const char* code, const Bytes& body, uint32_t declaredSize);

// A PCM format body of 16 bytes, with consistent byte rate and block align.
Bytes MakeFormatBody(uint16_t tag, uint16_t channels, uint32_t samplesPerSec, uint16_t bits);

// "RIFF", its size, "WAVE", then the chunks given (each made by AppendChunk).
Bytes MakeRiffWave(const Bytes& chunks);

// The canonical file: a 16-byte format chunk, then the data chunk; a 44-byte header.
Bytes MakeWavFile(uint16_t channels, uint32_t samplesPerSec, uint16_t bits, const Bytes& data);
// The same with the format tag given, for the layouts the reader refuses.
Bytes MakeWavFileWithTag(uint16_t tag, uint16_t channels, uint32_t samplesPerSec, uint16_t bits,
                         const Bytes& data);

// Reproducible white noise: frameCount × channels samples, 16-bit little-endian, or 8-bit
// unsigned when bits is 8. The same seed gives the same bytes.
Bytes MakeNoise(uint32_t frameCount, int channels, int bits, uint32_t seed);

// A tenth of a second of noise in the canonical layout: enough for a real encoding, quick to
// make.
Bytes MakeSmallWav(uint16_t channels, uint16_t bits, uint32_t samplesPerSec, uint32_t seed = 1);

Bytes TextBytes(const std::string& text);

// A fresh folder under TMPDIR (or /tmp); RemoveFolder deletes it with everything in it.
std::string MakeTempFolder();
void RemoveFolder(const std::string& path);

bool WriteFileBytes(const std::string& path, const Bytes& bytes);
// The whole file; empty when it cannot be read.
Bytes ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
// True when the file starts with an Ogg page.
bool IsOggFile(const std::string& path);
// The names of the entries in a folder, hidden ones included, sorted.
std::vector<std::string> ListFolder(const std::string& path);

// Fills an empty folder with WAV files whose names differ in case and in bytes (b.wav, A.WAV,
// a.wav, a2.wav, a Japanese name) and two subfolders (Z, sub), and returns the rows a drop of
// it shows, in the order the walk must meet them: by name, case-insensitively, then by bytes.
// Empty when a file could not be written.
std::vector<std::string> WriteNameOrderFolder(const std::string& folder);

// Runs a program found on PATH with these arguments (no shell); its exit status, or -1 when it
// could not be started or did not exit normally.
int RunProgram(const std::vector<std::string>& arguments);

}  // namespace fixture
