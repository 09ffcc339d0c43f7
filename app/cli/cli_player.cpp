#include "app/cli/cli_player.h"

#include "app/cli/cli_progress.h"
#include "app/cli/cli_signals.h"
#include "app/cli/terminal_text.h"
#include "platform/terminal.h"
#include "platform/system_sound.h"
#include "preview/clock_text.h"
#include "preview/preview_sound.h"
#include "preview/sound_stream.h"
#include "preview/voice_mixer.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {

constexpr int watchPeriodMs = 20;

// The sound played and its voice.
PcmSound previewSound;
int32_t previewVoiceId = -1;

bool showProgress = false;
bool progressShown = false;
// The count of half signals at which the voice was first seen ended; -1 while it sounds.
int64_t endMark = -1;

std::atomic<bool> stopRequested{false};

void HandlePlayStop(int) { stopRequested.store(true, std::memory_order_relaxed); }

void DrawProgress(int32_t position) {
    if (!showProgress) {
        return;
    }
    std::string line = LineInPlace(ClockText(position, VoiceRate) + " / " +
                                   ClockText(previewSound.frameCount, VoiceRate));
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    progressShown = true;
}

// Every frame mixed into a half has left the ring once the play position has entered that
// half and left it again, two half signals after the voice ended; one more half lets the
// device play out what it buffers itself before it is closed.
bool HeardToTheEnd() {
    int64_t passed = static_cast<int64_t>(soundStream.halvesPassed.load(std::memory_order_relaxed));
    if (endMark < 0) {
        endMark = passed;
    }
    return passed >= endMark + 3;
}

// One look at the playback: the exit status once it has ended, -1 while it goes on.
int WatchPlayback() {
    if (stopRequested.load(std::memory_order_relaxed)) {
        StopVoice(previewVoiceId, true);
        return ExitPlayStopped;
    }
    int32_t position = VoicePosition(previewVoiceId);
    if (position >= 0) {
        DrawProgress(position);
        return -1;
    }
    if (HeardToTheEnd()) {
        DrawProgress(static_cast<int32_t>(previewSound.frameCount));
        return ExitPlayed;
    }
    return -1;
}

// Plays the loaded sound to its end or a stop, looking every watchPeriodMs.
int Play() {
    if (!StartSoundStream(SystemSoundBackend(), nullptr, VoiceChannels, VoiceRate, VoiceBits,
                          VoiceFramesPerHalf, VoiceSlots)) {
        return ExitNoSoundOutput;
    }
    previewVoiceId = StartVoice(static_cast<int32_t>(previewSound.frameCount),
                                reinterpret_cast<const int16_t*>(previewSound.data));
    if (previewVoiceId < 0) {
        return ExitNotLoaded;
    }
    for (;;) {
        // A stop signal cuts the wait short; the look after it sees the stop.
        WaitForTerminal(watchPeriodMs, false);
        const int result = WatchPlayback();
        if (result >= 0) {
            return result;
        }
    }
}

}  // namespace

void PrintSoundOutputFailure() {
    const std::string& reason = soundStream.startFailure;
    std::fprintf(stderr, "velmorandquist-cli: the sound output could not start%s%s\n",
                 reason.empty() ? "" : ": ", EscapedForTerminal(reason).c_str());
}

int RunPlayer(int32_t kind, const std::string& source) {
    showProgress = IsTerminal(StandardStream::Error);
    // Loaded and converted before any sound output is opened, so that a file that cannot be
    // played fails alike with or without a device. Nothing is open yet that a quit would harm,
    // and a large file takes a while.
    QuitOnStopSignals();
    std::string file;
    std::string reason;
    if (!LoadPreviewSound(kind, source, previewSound, file, &reason)) {
        std::fprintf(stderr, "velmorandquist-cli: %s: could not be loaded: %s\n",
                     EscapedForTerminal(file).c_str(), reason.c_str());
        return ExitNotLoaded;
    }
    HandleStopSignals(HandlePlayStop);

    const int result = Play();
    if (progressShown) {
        std::fputc('\n', stderr);
    }
    // No device callback may run while the process tears down.
    ShutdownSoundStream();
    ReleasePcmSound(previewSound);
    if (result == ExitNoSoundOutput) {
        PrintSoundOutputFailure();
    } else if (result == ExitNotLoaded) {
        std::fputs("velmorandquist-cli: no voice to play on\n", stderr);
    }
    return result;
}
