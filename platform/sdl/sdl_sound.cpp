#include "platform/sdl/sdl_sound.h"

#include "platform/sound_backend.h"

#include <SDL.h>

#include <new>

namespace {

struct SdlDevice {
    SDL_AudioDeviceID id = 0;
};

// SDL's own thread calls this for every buffer the device needs: copy and return.
void SDLCALL FeedDevice(void* userdata, Uint8* stream, int len) {
    ReadSoundRing(static_cast<SoundRing*>(userdata), stream, static_cast<uint32_t>(len));
}

// The largest power of two up to a quarter of a half: the ring's signals then come in time,
// and the dummy driver overflows its buffer with sample counts that are not powers of two.
Uint16 DeviceSamples(const SoundRing* ring) {
    uint32_t frameBytes =
        static_cast<uint32_t>(ring->format.channels * ring->format.bitsPerSample / 8);
    uint32_t quarter = ring->halfBytes / frameBytes / 4;
    Uint16 samples = 1;
    while (samples < 4096 && static_cast<uint32_t>(samples) * 2 <= quarter) {
        samples = static_cast<Uint16>(samples * 2);
    }
    return samples;
}

bool OpenSdl(SoundRing* ring) {
    const SoundFormat& format = ring->format;
    if ((format.channels != 1 && format.channels != 2) ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16) || format.samplesPerSec <= 0) {
        return false;
    }
    // The program's own signal handling stays as it is.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = format.samplesPerSec;
    wanted.format = format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    wanted.channels = static_cast<Uint8>(format.channels);
    wanted.samples = DeviceSamples(ring);
    wanted.callback = FeedDevice;
    wanted.userdata = ring;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts whenever the device plays another format, so the ring
    // always holds exactly the format it was made for.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    SdlDevice* device = id != 0 ? new (std::nothrow) SdlDevice : nullptr;
    if (device == nullptr) {
        if (id != 0) {
            SDL_CloseAudioDevice(id);
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    device->id = id;
    ring->device = device;
    return true;
}

bool PlaySdl(SoundRing* ring) {
    SDL_PauseAudioDevice(static_cast<SdlDevice*>(ring->device)->id, 0);
    return true;
}

// Closing waits for a callback in progress, so the ring is never read afterwards.
void StopSdl(SoundRing* ring) {
    SdlDevice* device = static_cast<SdlDevice*>(ring->device);
    if (device->id != 0) {
        SDL_PauseAudioDevice(device->id, 1);
        SDL_CloseAudioDevice(device->id);
        device->id = 0;
    }
}

void CloseSdl(SoundRing* ring) {
    StopSdl(ring);
    delete static_cast<SdlDevice*>(ring->device);
    ring->device = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const SoundBackend sdlBackend = {"sdl", OpenSdl, PlaySdl, StopSdl, CloseSdl};

}  // namespace

const SoundBackend& SdlSoundBackend() { return sdlBackend; }
