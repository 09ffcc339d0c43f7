// The two settings, their defaults, the choices the Config dialog offers, and the file
// config_main.bin in the data folder that keeps them between runs.
#pragma once

#include <cstdint>
#include <string>

// What the conversion does when the .ogg file it would write exists already. Readers test
// only for Skip and Ask, so every other stored value acts as Overwrite.
enum ExistingOggPolicy : int32_t {
    Overwrite = 0,
    Skip = 1,
    Ask = 2,
};

struct ConfigMain {
    float quality;              // the VBR quality handed to the encoder
    int32_t existingOggPolicy;  // an ExistingOggPolicy, not limited to its values
};

struct QualityChoice {
    const char* label;
    float value;
};

// In the order of the Config dialog's list: a row's index is its list position.
inline constexpr QualityChoice QualityTable[10] = {
    {"0.1 (High Compress)", 0.1f},
    {"0.2", 0.2f},
    {"0.3", 0.3f},
    {"0.4", 0.4f},
    {"0.5", 0.5f},
    {"0.6", 0.6f},
    {"0.7", 0.7f},
    {"0.8", 0.8f},
    {"0.9", 0.9f},
    {"1.0 (High Quality)", 1.0f},
};

// Indexed by ExistingOggPolicy value.
inline constexpr const char* ExistingOggPolicyLabels[3] = {"Overwrite", "Skip", "Ask"};

// The file starts with these characters and their terminating zero.
inline constexpr char configSignature[] = "Velmorandquist20080322";

// The live settings, written only on the window's thread and never while a job runs.
extern ConfigMain currentConfig;

// The folder of config_main.bin (see ChooseDataFolder). Set once at start; empty means there
// is nowhere to keep settings.
extern std::string dataFolder;

// Quality 0.1, Overwrite.
void ResetConfigMain(ConfigMain& config);
// True when the signature and the whole record were read; otherwise the record holds the
// defaults, never a part of what was read.
bool LoadConfigMain(ConfigMain& config);
// Replaces config_main.bin with the record. A failed save leaves the previous file as it was.
bool SaveConfigMain(const ConfigMain& config);
