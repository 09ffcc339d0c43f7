#include "preview/sound_stream.h"

SoundStream soundStream;

bool StartSoundStream(const SoundBackend&, DialogWindow*, int32_t, int32_t, int32_t, int32_t,
                      int32_t) {
    return false;
}
bool ShutdownSoundStream() { return false; }
bool CreateStreamBuffers(const SoundBackend&, DialogWindow*, int32_t, int32_t, int32_t,
                         int32_t) {
    return false;
}
bool ReleaseStreamBuffers() { return true; }
bool LockStreamHalf(int, SoundRegion&, SoundRegion&) { return false; }
bool UnlockStreamHalf(const SoundRegion&, const SoundRegion&) { return false; }
void FillSilence(uint8_t*, uint32_t) {}
