#include "preview/pcm_conversion.h"

bool ConvertPcmSound(PcmSound&, int32_t, uint32_t, int32_t) { return false; }
bool ConvertChannels(PcmSound&, int32_t) { return false; }
bool ConvertBits(PcmSound&, int32_t) { return false; }
bool ConvertRate(PcmSound&, uint32_t) { return false; }
bool AllocZeroed(uint8_t*& pointer, uint64_t) {
    pointer = nullptr;
    return false;
}
void FreeAndNull(uint8_t*& pointer) {
    std::free(pointer);
    pointer = nullptr;
}
