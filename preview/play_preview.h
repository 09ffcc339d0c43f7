// The "Play WAV" and "Play Ogg Vorbis" buttons: the selected source, or the Ogg file made from
// it, loaded, brought into the voice format and started on a voice.
#pragma once

#include "batch/pcm_sound.h"

#include <cstdint>
#include <string>

enum PreviewKind : int32_t {
    PreviewWav = 0,
    PreviewOgg = 1,
};

// The sound being previewed, in the voice format once converted; owned here.
extern PcmSound previewSound;
// What StartVoice returned for it; -1 at the start and when that start failed.
extern int32_t previewVoiceId;

// Loads the source (PreviewWav) or the Ogg file made from it (PreviewOgg, NAME.ogg beside
// NAME.wav) into sound and brings it into the voice format; on any failure sound is left
// without data. The path of the file it tried is put into loaded, and on false the reader's,
// the loader's or the conversion's reason into reason when given.
bool LoadPreviewSound(int32_t kind, const std::string& sourcePath, PcmSound& sound,
                      std::string& loaded, std::string* reason = nullptr);

// The source of the selected row, or of the one dropped file; false when a folder or several
// paths were dropped and no row is selected.
bool FormSourcePath(std::string& path);

// On the drop window's thread, with the window recorded in batchJob.dialog. Shows the wait
// cursor meanwhile; says nothing on any failure.
void PlayPreview(int32_t kind);
