/*
 * Keeps one preview at a time in a PreviewPlayback: the old voice is stopped and its sound freed
 * before the next is loaded into the same record.
 */
#include "app/play_command.h"

#include "preview/voice_mixer.h"

void StopPreview(PreviewPlayback& playback) {
    // The voice stops before the samples are released, because the mixer reads them from that
    // memory.
    StopVoice(playback.voiceId, true);
    ForgetPreview(playback);
}

void ForgetPreview(PreviewPlayback& playback) {
    playback.voiceId = -1;
    ReleasePcmSound(playback.sound);
}

void PlayPreview(DialogWindow* dialog, PreviewPlayback& playback, int32_t kind,
                 const std::string& sourcePath) {
    SetDialogCursor(dialog, CursorShape::Wait);
    StopPreview(playback);
    std::string loaded;
    // If loading fails, voiceId keeps the -1 that StopPreview left.
    if (LoadPreviewSound(kind, sourcePath, playback.sound, loaded)) {
        playback.voiceId = StartVoice(static_cast<int32_t>(playback.sound.frameCount),
                                      reinterpret_cast<const int16_t*>(playback.sound.data));
    }
    SetDialogCursor(dialog, CursorShape::Arrow);
}
