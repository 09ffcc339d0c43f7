#include "preview/voice_mixer.h"

VoiceMixer voiceMixer;
int32_t voiceIdCounter = 1;

bool StartVoiceMixer(int32_t, int32_t, int32_t, int32_t) { return false; }
void ReleaseVoiceMixer() {}
void MixIntoBuffer(uint8_t*, uint32_t) {}
void MixOneFrame(uint8_t*) {}
void AdvanceVoices() {}
int32_t StartVoice(int32_t, const int16_t*) { return -1; }
void StopVoice(int32_t, bool) {}
int32_t VoicePosition(int32_t) { return -1; }
