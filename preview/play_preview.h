// The "Play WAV" and "Play Ogg Vorbis" buttons: the selected source, or the Ogg file made from
// it, loaded, brought into the voice format and started on a voice.
#pragma once

#include "batch/pcm_sound.h"

#include <cstdint>

enum PreviewKind : int32_t {
    PreviewWav = 0,
    PreviewOgg = 1,
};

// The sound being previewed, in the voice format once converted; owned here.
extern PcmSound previewSound;
// What StartVoice returned for it; -1 at the start and when that start failed.
extern int32_t previewVoiceId;

// On the drop window's thread, with the window recorded in batchJob.dialog. Shows the wait
// cursor meanwhile; says nothing on any failure.
void PlayPreview(int32_t kind);
