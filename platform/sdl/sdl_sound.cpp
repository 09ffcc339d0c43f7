#include "platform/sdl/sdl_sound.h"
#include "platform/system_sound.h"

#include "platform/sdl/sdl_library.h"
#include "platform/sound_backend.h"

#include <new>

namespace {

struct SdlDevice {
    const SdlFunctions* sdl = nullptr;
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

// SDL's own words for what went wrong, or a plain one when it gave none.
std::string SdlError(const SdlFunctions& sdl, const char* step) {
    const char* error = sdl.getError();
    return error != nullptr && error[0] != '\0' ? std::string(error) : std::string(step);
}

bool OpenSdl(SoundRing* ring, std::string& failure) {
    const SoundFormat& format = ring->format;
    if ((format.channels != 1 && format.channels != 2) ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16) || format.samplesPerSec <= 0) {
        failure = "only 8- or 16-bit mono or stereo is played";
        return false;
    }
    const SdlFunctions* sdl = LoadSdlLibrary(failure);
    if (sdl == nullptr) {
        return false;
    }
    SdlDevice* device = new (std::nothrow) SdlDevice;
    if (device == nullptr) {
        failure = "out of memory";
        return false;
    }
    device->sdl = sdl;
    // The program's own signal handling stays as it is.
    sdl->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl->initSubSystem(SDL_INIT_AUDIO) != 0) {
        failure = SdlError(*sdl, "SDL's audio could not start");
        delete device;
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
    device->id = sdl->openAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device->id == 0) {
        // Read before the quit, which may leave an error of its own.
        failure = SdlError(*sdl, "no audio device");
        sdl->quitSubSystem(SDL_INIT_AUDIO);
        delete device;
        return false;
    }
    ring->device = device;
    return true;
}

bool PlaySdl(SoundRing* ring) {
    SdlDevice* device = static_cast<SdlDevice*>(ring->device);
    device->sdl->pauseAudioDevice(device->id, 0);
    return true;
}

// Closing waits for a callback in progress, so the ring is never read afterwards.
void StopSdl(SoundRing* ring) {
    SdlDevice* device = static_cast<SdlDevice*>(ring->device);
    if (device->id != 0) {
        device->sdl->pauseAudioDevice(device->id, 1);
        device->sdl->closeAudioDevice(device->id);
        device->id = 0;
    }
}

void CloseSdl(SoundRing* ring) {
    StopSdl(ring);
    SdlDevice* device = static_cast<SdlDevice*>(ring->device);
    const SdlFunctions* sdl = device->sdl;
    delete device;
    ring->device = nullptr;
    sdl->quitSubSystem(SDL_INIT_AUDIO);
}

const SoundBackend sdlBackend = {"sdl", OpenSdl, PlaySdl, StopSdl, CloseSdl};

}  // namespace

const SoundBackend& SdlSoundBackend() { return sdlBackend; }

const SoundBackend& SystemSoundBackend() { return sdlBackend; }
