// The sound the "Play WAV" and "Play Ogg Vorbis" buttons play, and the terminal's player: the
// source, or the Ogg file made from it, loaded and brought into the voice format.
#pragma once

#include "batch/pcm_sound.h"

#include <cstdint>
#include <string>

enum PreviewKind : int32_t {
    PreviewWav = 0,
    PreviewOgg = 1,
};

// Loads the source (PreviewWav) or the Ogg file made from it (PreviewOgg, NAME.ogg beside
// NAME.wav) into sound and brings it into the voice format; on any failure sound is left
// without data. The path of the file it tried is put into loaded, and on false the reader's,
// the loader's or the conversion's reason into reason when given.
bool LoadPreviewSound(int32_t kind, const std::string& sourcePath, PcmSound& sound,
                      std::string& loaded, std::string* reason = nullptr);
