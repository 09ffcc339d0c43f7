// The settings file on any bytes: the load takes the record only after the whole signature and
// otherwise gives the defaults; what it gave saves, and loads back bit for bit, with nothing
// but the settings file left in the folder.
#include "settings/config_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/wav_fixture.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t SignatureLength = sizeof(configSignature);
constexpr size_t RecordLength = SignatureLength + 8;
const std::string ConfigFileName = "config_main.bin";

uint32_t LoadU32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Bits, not values: a NaN quality must come back as the same NaN.
bool SameConfig(const ConfigMain& a, const ConfigMain& b) {
    return std::bit_cast<uint32_t>(a.quality) == std::bit_cast<uint32_t>(b.quality) &&
           a.existingOggPolicy == b.existingOggPolicy;
}

bool HasSignature(const uint8_t* data, size_t size) {
    return size >= RecordLength && std::memcmp(data, configSignature, SignatureLength) == 0;
}

ConfigMain CheckLoad(const uint8_t* data, size_t size) {
    ConfigMain loaded = {-1.0f, -1};
    const bool accepted = LoadConfigMain(loaded);
    FUZZ_REQUIRE(accepted == HasSignature(data, size));
    ConfigMain expected;
    if (accepted) {
        expected.quality = std::bit_cast<float>(LoadU32(data + SignatureLength));
        expected.existingOggPolicy = static_cast<int32_t>(LoadU32(data + SignatureLength + 4));
    } else {
        ResetConfigMain(expected);
    }
    FUZZ_REQUIRE(SameConfig(loaded, expected));
    return loaded;
}

void CheckSaveAndReload(const std::string& folder, const ConfigMain& saved) {
    FUZZ_REQUIRE(SaveConfigMain(saved));
    FUZZ_REQUIRE(fixture::ListFolder(folder) == std::vector<std::string>{ConfigFileName});
    FUZZ_REQUIRE(fixture::ReadFileBytes(folder + "/" + ConfigFileName).size() == RecordLength);
    ConfigMain reloaded = {-1.0f, -1};
    FUZZ_REQUIRE(LoadConfigMain(reloaded));
    FUZZ_REQUIRE(SameConfig(reloaded, saved));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = ScratchFolder();
    dataFolder = folder;
    FUZZ_REQUIRE(fixture::WriteFileBytes(folder + "/" + ConfigFileName,
                                         fixture::Bytes(data, data + size)));
    CheckSaveAndReload(folder, CheckLoad(data, size));
    return 0;
}
