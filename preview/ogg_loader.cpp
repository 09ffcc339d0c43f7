#include "preview/ogg_loader.h"

bool LoadOggFile(const std::string&, PcmSound& sound) {
    sound.data = nullptr;
    return false;
}
