#include "settings/config_file.h"

#include "platform/file_streams.h"
#include "platform/path_rules.h"
#include "platform/replacement_file.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The encoder sees these exact values; a literal that rounded differently would change it.
static_assert(std::bit_cast<uint32_t>(QualityTable[0].value) == 0x3DCCCCCD);
static_assert(std::bit_cast<uint32_t>(QualityTable[1].value) == 0x3E4CCCCD);
static_assert(std::bit_cast<uint32_t>(QualityTable[2].value) == 0x3E99999A);
static_assert(std::bit_cast<uint32_t>(QualityTable[3].value) == 0x3ECCCCCD);
static_assert(std::bit_cast<uint32_t>(QualityTable[4].value) == 0x3F000000);
static_assert(std::bit_cast<uint32_t>(QualityTable[5].value) == 0x3F19999A);
static_assert(std::bit_cast<uint32_t>(QualityTable[6].value) == 0x3F333333);
static_assert(std::bit_cast<uint32_t>(QualityTable[7].value) == 0x3F4CCCCD);
static_assert(std::bit_cast<uint32_t>(QualityTable[8].value) == 0x3F666666);
static_assert(std::bit_cast<uint32_t>(QualityTable[9].value) == 0x3F800000);

constexpr const char* ConfigFileName = "config_main.bin";

// The signature with its terminating zero, then the record at the odd offset 23: quality and
// policy, four little-endian bytes each.
constexpr size_t SignatureLength = sizeof(configSignature);
constexpr size_t QualityOffset = SignatureLength;
constexpr size_t PolicyOffset = QualityOffset + 4;
constexpr size_t ConfigFileLength = PolicyOffset + 4;
static_assert(SignatureLength == 23 && ConfigFileLength == 31);

void PutUint32(unsigned char* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

uint32_t GetUint32(const unsigned char* bytes) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    return value;
}

std::string ConfigFilePath() { return JoinPath(dataFolder, ConfigFileName); }

}  // namespace

ConfigMain currentConfig = {0.1f, Overwrite};
std::string dataFolder;

void ResetConfigMain(ConfigMain& config) {
    config.quality = 0.1f;
    config.existingOggPolicy = Overwrite;
}

bool LoadConfigMain(ConfigMain& config) {
    unsigned char bytes[ConfigFileLength];
    bool loaded = false;
    if (!dataFolder.empty()) {
        if (FILE* file = OpenFileStream(ConfigFilePath(), "rb")) {
            // Anything after the record is never looked at.
            loaded = std::fread(bytes, 1, ConfigFileLength, file) == ConfigFileLength &&
                     std::memcmp(bytes, configSignature, SignatureLength) == 0;
            std::fclose(file);
        }
    }
    if (!loaded) {
        ResetConfigMain(config);
        return false;
    }
    config.quality = std::bit_cast<float>(GetUint32(bytes + QualityOffset));
    config.existingOggPolicy = static_cast<int32_t>(GetUint32(bytes + PolicyOffset));
    return true;
}

bool SaveConfigMain(const ConfigMain& config) {
    if (dataFolder.empty()) {
        return false;
    }
    unsigned char bytes[ConfigFileLength];
    std::memcpy(bytes, configSignature, SignatureLength);
    PutUint32(bytes + QualityOffset, std::bit_cast<uint32_t>(config.quality));
    PutUint32(bytes + PolicyOffset, static_cast<uint32_t>(config.existingOggPolicy));

    // The new settings go into a file of their own first and replace the old file only once
    // they are wholly on disk, so that a full disk or a failing write never costs the settings
    // that were there.
    ReplacementFile file;
    if (!BeginReplacement(ConfigFilePath(), file)) {
        return false;
    }
    return FinishReplacement(
        file, std::fwrite(bytes, 1, ConfigFileLength, file.stream) == ConfigFileLength);
}
