// The drop window's "Play WAV" and "Play Ogg Vorbis" buttons: the selected source, or the Ogg
// file made from it, started on a voice, replacing what played before.
#pragma once

#include "batch/pcm_sound.h"
#include "platform/dialog.h"
#include "preview/preview_sound.h"

#include <cstdint>
#include <string>

// The sound being previewed, in the voice format once converted, and its voice.
struct PreviewPlayback {
    PcmSound sound;
    // What StartVoice returned for it; -1 at the start and when that start failed.
    int32_t voiceId = -1;
};

// On the window's thread. Shows the wait cursor meanwhile; says nothing on any failure, after
// which nothing plays.
void PlayPreview(DialogWindow* dialog, PreviewPlayback& playback, int32_t kind,
                 const std::string& sourcePath);

// Silences the preview and frees its sound; once it has returned the mixer never reads the
// samples again.
void StopPreview(PreviewPlayback& playback);

// For a stream that went away with its mixer: the voice is gone already, the sound is freed.
void ForgetPreview(PreviewPlayback& playback);
