#include "preview/play_preview.h"

PcmSound previewSound;
int32_t previewVoiceId = -1;

void PlayPreview(int32_t) {}
