/*
 * Plays one chosen sound on a mixer voice. The path comes from the dialog text and the list
 * selection, the WAV or the Ogg file beside it is loaded and converted to the voice format, and
 * the samples are handed to StartVoice. The voice reads the samples from previewSound itself, so
 * the old voice has to be stopped before that sound is released or refilled.
 */
#include "preview/play_preview.h"

#include "batch/batch_job.h"
#include "batch/results_list.h"
#include "batch/wav_reader.h"
#include "platform/dialog.h"
#include "platform/file_system.h"
#include "preview/ogg_loader.h"
#include "preview/pcm_conversion.h"
#include "preview/voice_mixer.h"
#include "resources/resource_ids.h"

#include <string>

PcmSound previewSound;
int32_t previewVoiceId = -1;

bool FormSourcePath(std::string& path) {
    path = GetControlText(batchJob.dialog, ControlDropped);
    // The sign picks the case: 0 means the text is already the path, a positive length joins text
    // and row, so "/music" and "a/b.wav" give "/music/a/b.wav", and a negative one takes the row
    // alone.
    const int32_t base = batchJob.droppedFolderLength.load(std::memory_order_relaxed);
    if (base == 0) {
        return true;
    }
    int row = GetNextSelectedListRow(listView.dialog, listView.id, -1);
    if (row < 0) {
        return false;
    }
    // With several inputs each row names its source whole, its input first.
    const std::string shown = GetListCellText(listView.dialog, listView.id, row, 0);
    path = base < 0 ? shown : path + "/" + shown;
    return true;
}

bool LoadPreviewSound(int32_t kind, const std::string& sourcePath, PcmSound& sound,
                      std::string& loaded, std::string* reason) {
    // The file the conversion writes for this source.
    loaded = kind == PreviewOgg ? std::string(PathWithoutExtension(sourcePath)) + ".ogg"
                                : sourcePath;
    WavReadFailure failure;
    const bool read = kind == PreviewOgg ? LoadOggFile(loaded, sound, reason)
                                         : ReadWavFile(loaded, sound, &failure);
    if (!read) {
        if (kind != PreviewOgg && reason != nullptr) {
            *reason = DescribeWavFailure(failure);
        }
        return false;
    }
    // A refusal made before the first step leaves the loaded samples in place, so sound may still
    // own data on false.
    if (!ConvertPcmSound(sound, VoiceChannels, VoiceRate, VoiceBits)) {
        // Nothing will play it; do not keep a sound that cannot be played.
        ReleasePcmSound(sound);
        if (reason != nullptr) {
            *reason = "too large to convert in the memory there is";
        }
        return false;
    }
    return true;
}

void PlayPreview(int32_t kind) {
    SetDialogCursor(batchJob.dialog, CursorShape::Wait);
    std::string path;
    if (!FormSourcePath(path)) {
        SetDialogCursor(batchJob.dialog, CursorShape::Arrow);
        return;
    }
    // Once the release has returned the mixer never reads the old samples again.
    StopVoice(previewVoiceId, true);
    // LoadOggFile sets data to none without freeing it, so the old samples must go first.
    ReleasePcmSound(previewSound);
    std::string loaded;
    if (LoadPreviewSound(kind, path, previewSound, loaded)) {
        // The count fits the signed type because ConvertPcmSound refuses more than 2^31 - 1
        // frames.
        previewVoiceId = StartVoice(static_cast<int32_t>(previewSound.frameCount),
                                    reinterpret_cast<const int16_t*>(previewSound.data));
    }
    SetDialogCursor(batchJob.dialog, CursorShape::Arrow);
}
