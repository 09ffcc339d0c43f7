#include "preview/preview_sound.h"

#include "batch/batch_job.h"
#include "batch/wav_reader.h"
#include "preview/ogg_loader.h"
#include "preview/pcm_conversion.h"
#include "preview/voice_mixer.h"

#include <string>

bool LoadPreviewSound(int32_t kind, const std::string& sourcePath, PcmSound& sound,
                      std::string& loaded, std::string* reason) {
    // The file the conversion writes for this source.
    loaded = kind == PreviewOgg ? OggPathOf(sourcePath) : sourcePath;
    WavReadFailure failure;
    const bool read = kind == PreviewOgg ? LoadOggFile(loaded, sound, reason)
                                         : ReadWavFile(loaded, sound, &failure);
    if (!read) {
        if (kind != PreviewOgg && reason != nullptr) {
            *reason = DescribeWavFailure(failure);
        }
        return false;
    }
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
