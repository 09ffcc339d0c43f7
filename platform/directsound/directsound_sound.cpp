#include "platform/directsound/directsound_sound.h"
#include "platform/system_sound.h"

#include "platform/sound_backend.h"
#include "platform/win32/wide_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

struct DirectSoundDevice {
    IDirectSound8* sound = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    IDirectSoundBuffer* buffer = nullptr;
    // Auto-reset, set by the device as its play cursor enters offset 0 and the middle.
    HANDLE halfEntered[2] = {nullptr, nullptr};
    HANDLE quit = nullptr;  // manual-reset: the stream thread ends
    HANDLE thread = nullptr;
    // Where the device takes the ring's next half to: the half of the buffer it does not play.
    // Written by play, then only by the stream thread, then read by stop once it has ended.
    int nextHalf = 0;
    bool playing = false;
    // Where the ring's bytes go when the buffer cannot be written, so that the ring still
    // moves on in time.
    uint8_t* scratch = nullptr;
};

DirectSoundDevice* DeviceOf(SoundRing* ring) {
    return static_cast<DirectSoundDevice*>(ring->device);
}

template <typename T>
void Release(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

void CloseHandleOnce(HANDLE& handle) {
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

// DirectSound's own codes, which the system's message table does not hold.
const char* DirectSoundErrorText(HRESULT result) {
    switch (result) {
        case DSERR_NODRIVER:
            return "no sound driver is available";
        case DSERR_ALLOCATED:
            return "the sound device is in use by another program";
        case DSERR_BADFORMAT:
            return "the sound device does not play this format";
        case DSERR_BUFFERLOST:
            return "the sound buffer was lost";
        case DSERR_INVALIDCALL:
            return "the call is not valid in the buffer's state";
        case DSERR_PRIOLEVELNEEDED:
            return "the program lacks the cooperative level the call needs";
        case DSERR_CONTROLUNAVAIL:
            return "the sound buffer lacks the control asked for";
        case DSERR_BUFFERTOOSMALL:
            return "the sound buffer is too small";
        case DSERR_NOINTERFACE:
            return "the interface is not supported";
        default:
            return nullptr;
    }
}

// "STEP failed (0x80070057: The parameter is incorrect.)", in the system's words where it has
// them.
std::string FailureText(const char* step, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    std::string text = std::string(step) + " failed (" + code;
    if (const char* known = DirectSoundErrorText(result)) {
        text += std::string(": ") + known;
    } else {
        wchar_t* message = nullptr;
        DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(result), 0,
                                      reinterpret_cast<wchar_t*>(&message), 0, nullptr);
        while (length > 0 && (message[length - 1] == L'\r' || message[length - 1] == L'\n' ||
                              message[length - 1] == L' ')) {
            --length;
        }
        if (length > 0) {
            text += ": " + Utf8FromWide(std::wstring_view(message, length));
        }
        if (message != nullptr) {
            LocalFree(message);
        }
    }
    return text + ")";
}

// Fills one half of the buffer, from the ring or with silence. A lost buffer is restored and
// started again. When the buffer cannot be written, the ring's half is still taken, into
// scratch.
void WriteHalf(SoundRing* ring, DirectSoundDevice* device, int half, bool fromRing) {
    const DWORD offset = static_cast<DWORD>(half) * ring->halfBytes;
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    bool restored = false;
    HRESULT result = device->buffer->Lock(offset, ring->halfBytes, &first, &firstBytes, &second,
                                          &secondBytes, 0);
    if (result == DSERR_BUFFERLOST && SUCCEEDED(device->buffer->Restore())) {
        restored = true;
        result = device->buffer->Lock(offset, ring->halfBytes, &first, &firstBytes, &second,
                                      &secondBytes, 0);
    }
    if (FAILED(result)) {
        if (fromRing) {
            ReadSoundRing(ring, device->scratch, ring->halfBytes);
        }
        return;
    }
    const uint8_t silence = SilenceByte(ring->format);
    uint8_t* parts[2] = {static_cast<uint8_t*>(first), static_cast<uint8_t*>(second)};
    DWORD sizes[2] = {firstBytes, secondBytes};
    uint32_t taken = 0;
    for (int i = 0; i < 2; ++i) {
        if (parts[i] == nullptr || sizes[i] == 0) {
            continue;
        }
        if (fromRing) {
            ReadSoundRing(ring, parts[i], sizes[i]);
            taken += sizes[i];
        } else {
            std::memset(parts[i], silence, sizes[i]);
        }
    }
    // A lock always hands out the whole half of a buffer this size; should it not, the ring
    // still moves on by a half.
    if (fromRing && taken < ring->halfBytes) {
        ReadSoundRing(ring, device->scratch, ring->halfBytes - taken);
    }
    device->buffer->Unlock(first, firstBytes, second, secondBytes);
    if (restored && device->playing) {
        device->buffer->Play(0, 0, DSBPLAY_LOOPING);
    }
}

// The half of the buffer the device plays now; -1 when it cannot say.
int PlayingHalf(SoundRing* ring, DirectSoundDevice* device) {
    DWORD play = 0;
    DWORD write = 0;
    if (FAILED(device->buffer->GetCurrentPosition(&play, &write))) {
        return -1;
    }
    return play < ring->halfBytes ? 0 : 1;
}

DWORD HalfMilliseconds(const SoundRing* ring) {
    const uint64_t bytesPerSecond = static_cast<uint64_t>(ring->format.samplesPerSec) *
                                    static_cast<uint64_t>(ring->format.channels) *
                                    static_cast<uint64_t>(ring->format.bitsPerSample / 8);
    return static_cast<DWORD>(uint64_t{ring->halfBytes} * 1000 / bytesPerSecond + 1);
}

// A lost buffer (another program took the device) is restored and started again.
void RestartIfLost(DirectSoundDevice* device) {
    DWORD status = 0;
    if (SUCCEEDED(device->buffer->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST) != 0 &&
        SUCCEEDED(device->buffer->Restore())) {
        device->buffer->Play(0, 0, DSBPLAY_LOOPING);
    }
}

// Whenever the device enters a half, the other one takes the ring's next half. The play
// cursor decides, not the event: an event seen late or twice then never overwrites the half
// that plays.
DWORD WINAPI StreamDevice(void* argument) {
    SoundRing* ring = static_cast<SoundRing*>(argument);
    DirectSoundDevice* device = DeviceOf(ring);
    const HANDLE events[3] = {device->quit, device->halfEntered[0], device->halfEntered[1]};
    // Three halves: a device that plays never runs into it, and the cursor of one that plays
    // cannot stand where it stood last time, a whole number of rings before.
    const DWORD patience = 3 * HalfMilliseconds(ring);
    DWORD lastCursor = 0;
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(3, events, FALSE, patience);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) {
            break;
        }
        DWORD cursor = 0;
        DWORD write = 0;
        const bool known = SUCCEEDED(device->buffer->GetCurrentPosition(&cursor, &write));
        if (woke == WAIT_TIMEOUT && (!known || cursor == lastCursor)) {
            // The device has stopped moving (lost, or gone): the ring goes on in time, unheard,
            // while the buffer is tried again.
            ReadSoundRing(ring, device->scratch, ring->halfBytes);
            RestartIfLost(device);
            continue;
        }
        lastCursor = cursor;
        const int playing = cursor < ring->halfBytes ? 0 : 1;
        if (known && playing != device->nextHalf) {
            WriteHalf(ring, device, device->nextHalf, true);
            device->nextHalf ^= 1;
        }
    }
    return 0;
}

// Once the thread has ended: the device plays the half it took last to its end, with silence
// in the half after it, and then stops. Bounded, for a device that does not move.
void PlayOut(SoundRing* ring, DirectSoundDevice* device) {
    const int last = device->nextHalf ^ 1;
    const ULONGLONG deadline = GetTickCount64() + 3 * HalfMilliseconds(ring) + 50;
    bool entered = false;
    bool silenced = false;
    while (GetTickCount64() < deadline) {
        const int playing = PlayingHalf(ring, device);
        if (playing < 0) {
            break;
        }
        if (playing == last) {
            entered = true;
            if (!silenced) {
                WriteHalf(ring, device, device->nextHalf, false);
                silenced = true;
            }
        } else if (entered) {
            break;
        }
        Sleep(2);
    }
    device->buffer->Stop();
}

bool OpenDirectSound(SoundRing* ring, std::string& failure) {
    const SoundFormat& format = ring->format;
    if ((format.channels != 1 && format.channels != 2) ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16) || format.samplesPerSec <= 0) {
        failure = "only 8- or 16-bit mono or stereo is played";
        return false;
    }
    if (ring->ringBytes < DSBSIZE_MIN || ring->ringBytes > DSBSIZE_MAX) {
        failure = "no sound buffer of that size can be made";
        return false;
    }
    DirectSoundDevice* device = new (std::nothrow) DirectSoundDevice;
    uint8_t* scratch = new (std::nothrow) uint8_t[ring->halfBytes];
    if (device == nullptr || scratch == nullptr) {
        delete device;
        delete[] scratch;
        failure = "out of memory";
        return false;
    }
    device->scratch = scratch;
    ring->device = device;

    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<WORD>(format.channels);
    wave.nSamplesPerSec = static_cast<DWORD>(format.samplesPerSec);
    wave.wBitsPerSample = static_cast<WORD>(format.bitsPerSample);
    wave.nBlockAlign = static_cast<WORD>(format.channels * format.bitsPerSample / 8);
    wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;

    auto fail = [&](const char* step, HRESULT result) {
        failure = "no sound output: " + FailureText(step, result);
        return false;
    };
    // Through the plain export, which needs no COM on the calling thread.
    HRESULT result = DirectSoundCreate8(nullptr, &device->sound, nullptr);
    if (FAILED(result)) {
        return fail("DirectSoundCreate8", result);
    }
    HWND window = ring->window != nullptr ? static_cast<HWND>(ring->window) : GetDesktopWindow();
    result = device->sound->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(result)) {
        return fail("SetCooperativeLevel", result);
    }
    DSBUFFERDESC primaryDescription{};
    primaryDescription.dwSize = sizeof primaryDescription;
    primaryDescription.dwFlags = DSBCAPS_PRIMARYBUFFER;
    result = device->sound->CreateSoundBuffer(&primaryDescription, &device->primary, nullptr);
    if (FAILED(result)) {
        return fail("creating the primary buffer", result);
    }
    // The device mixes in the ring's own format, so that nothing is converted on the way.
    result = device->primary->SetFormat(&wave);
    if (FAILED(result)) {
        return fail("setting the primary buffer's format", result);
    }
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    // Global focus: the sound goes on while another program's window is active.
    description.dwFlags =
        DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    description.dwBufferBytes = ring->ringBytes;
    description.lpwfxFormat = &wave;
    result = device->sound->CreateSoundBuffer(&description, &device->buffer, nullptr);
    if (FAILED(result)) {
        return fail("creating the sound buffer", result);
    }
    for (HANDLE& event : device->halfEntered) {
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    device->quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (device->halfEntered[0] == nullptr || device->halfEntered[1] == nullptr ||
        device->quit == nullptr) {
        return fail("CreateEventW", HRESULT_FROM_WIN32(GetLastError()));
    }
    IDirectSoundNotify* notify = nullptr;
    result =
        device->buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
    if (FAILED(result)) {
        return fail("asking for position notifications", result);
    }
    DSBPOSITIONNOTIFY positions[2] = {{0, device->halfEntered[0]},
                                      {ring->halfBytes, device->halfEntered[1]}};
    result = notify->SetNotificationPositions(2, positions);
    notify->Release();
    if (FAILED(result)) {
        return fail("setting the position notifications", result);
    }
    return true;
}

bool PlayDirectSound(SoundRing* ring) {
    DirectSoundDevice* device = DeviceOf(ring);
    if (device->playing) {
        return true;
    }
    // The first half now, from offset 0, where the ring starts; the second as silence, since
    // the writer fills the ring's second half only now. The ring's next half goes to the
    // first half again, once the device has entered the second.
    device->buffer->SetCurrentPosition(0);
    WriteHalf(ring, device, 0, true);
    WriteHalf(ring, device, 1, false);
    device->nextHalf = 0;
    ResetEvent(device->quit);
    ResetEvent(device->halfEntered[0]);
    ResetEvent(device->halfEntered[1]);
    device->playing = true;
    device->thread = CreateThread(nullptr, 0, StreamDevice, ring, 0, nullptr);
    if (device->thread == nullptr) {
        device->playing = false;
        return false;
    }
    SetThreadPriority(device->thread, THREAD_PRIORITY_TIME_CRITICAL);
    HRESULT result = device->buffer->Play(0, 0, DSBPLAY_LOOPING);
    if (result == DSERR_BUFFERLOST && SUCCEEDED(device->buffer->Restore())) {
        result = device->buffer->Play(0, 0, DSBPLAY_LOOPING);
    }
    if (FAILED(result)) {
        SetEvent(device->quit);
        WaitForSingleObject(device->thread, INFINITE);
        CloseHandleOnce(device->thread);
        device->playing = false;
        return false;
    }
    return true;
}

void StopDirectSound(SoundRing* ring) {
    DirectSoundDevice* device = DeviceOf(ring);
    if (device == nullptr || !device->playing) {
        return;
    }
    SetEvent(device->quit);
    WaitForSingleObject(device->thread, INFINITE);
    CloseHandleOnce(device->thread);
    PlayOut(ring, device);
    device->playing = false;
}

void CloseDirectSound(SoundRing* ring) {
    DirectSoundDevice* device = DeviceOf(ring);
    if (device == nullptr) {
        return;
    }
    StopDirectSound(ring);
    Release(device->buffer);
    Release(device->primary);
    Release(device->sound);
    CloseHandleOnce(device->halfEntered[0]);
    CloseHandleOnce(device->halfEntered[1]);
    CloseHandleOnce(device->quit);
    delete[] device->scratch;
    delete device;
    ring->device = nullptr;
}

// A failed open leaves nothing behind: OpenSoundRing frees the ring without closing it.
bool OpenOrRelease(SoundRing* ring, std::string& failure) {
    if (OpenDirectSound(ring, failure)) {
        return true;
    }
    CloseDirectSound(ring);
    return false;
}

const SoundBackend directSoundBackend = {"directsound", OpenOrRelease, PlayDirectSound,
                                         StopDirectSound, CloseDirectSound};

}  // namespace

const SoundBackend& DirectSoundBackend() { return directSoundBackend; }

const SoundBackend& SystemSoundBackend() { return directSoundBackend; }
