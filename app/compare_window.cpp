#include "app/compare_window.h"

#include "app/blind_test_window.h"
#include "app/drop_window.h"

#include "batch/ogg_encoder.h"
#include "batch/batch_job.h"
#include "batch/results_text.h"
#include "batch/wav_reader.h"
#include "platform/file_system.h"
#include "platform/joinable_thread.h"
#include "preview/ab_switch.h"
#include "preview/clock_text.h"
#include "preview/listening_sounds.h"
#include "preview/ogg_loader.h"
#include "preview/sha256.h"
#include "preview/sound_stream.h"
#include "preview/voice_mixer.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "settings/config_file.h"

#include <atomic>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int QualityCount = static_cast<int>(std::size(QualityTable));
constexpr int CompareTimerId = 1;
constexpr int ComparePeriodMs = 100;
// The track bar counts tenths of a second.
constexpr int64_t FramesPerStep = 4410;
// A combo row that stands for the .ogg beside the source rather than for a quality.
constexpr int BesideOgg = -1;

// One quality's encoding, made on the worker and kept until the dialog closes.
struct CompareEncoding {
    std::vector<uint8_t> ogg;  // the stream, byte for byte what the CLI writes at that quality
    PcmSound sound;            // decoded, in the voice format
    bool ready = false;
};

// What the dialog holds while it is open; everything in it is freed when it closes.
struct CompareSession {
    std::string sourcePath;
    const SoundBackend* soundBackend = nullptr;  // the window's, for the listening stream
    uint64_t wavBytes = 0;
    PcmSound wav;  // as read: what the encodings are made from
    PcmSound a;    // the source for listening, as the terminal modes load it
    PcmSound besideOgg;
    int64_t besideOggBytes = 0;
    CompareEncoding encodings[QualityCount];
    std::vector<int> rows;  // what each combo row stands for: BesideOgg or a quality's index
    int bRow = -1;          // the row B is heard from, -1 for none yet
    AbSwitch ab;  // its stream replaces the Play buttons' one while it runs
    bool windowStreamStopped = false;

    // The worker making one encoding. Its fields other than the atomics are the worker's until
    // it has been joined.
    JoinableThread* worker = nullptr;
    int workerQuality = -1;
    PcmSound workerInput;  // the samples of wav, with a read position of its own
    bool workerMade = false;
    std::string workerFailure;
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::atomic<int32_t> percent{0};
};

// The open dialog's record, its Init parameter, from its Init until it has ended; on the drop
// window's thread.
CompareSession* session = nullptr;

void EncodeOnWorker(void* argument) {
    auto& run = *static_cast<CompareSession*>(argument);
    CompareEncoding& encoding = run.encodings[run.workerQuality];
    run.workerMade =
        EncodeOggVorbisToMemory(run.workerInput, QualityTable[run.workerQuality].value, run.stop,
                                run.percent, encoding.ogg) &&
        LoadOggBytes(encoding.ogg, encoding.sound) &&
        BringToListeningFormat(encoding.sound, run.workerFailure);
    if (!run.workerMade) {
        encoding.ogg.clear();
        ReleasePcmSound(encoding.sound);
    }
    run.finished.store(true, std::memory_order_relaxed);
}

// Waits for the worker; what it made is the window's from here on.
void JoinWorker(CompareSession& run) {
    if (run.worker == nullptr) {
        return;
    }
    JoinThread(run.worker);
    run.encodings[run.workerQuality].ready = run.workerMade;
    run.workerQuality = -1;
}

void StopWorker(DialogWindow* dialog, CompareSession& run) {
    run.stop.store(true, std::memory_order_relaxed);
    JoinWorker(run);
    EnableControl(dialog, ControlCompareStop, false);
    SetProgressPosition(dialog, ControlCompareProgress, 0);
}

const PcmSound* SoundOfRow(const CompareSession& run, int row) {
    if (row < 0 || row >= static_cast<int>(run.rows.size())) {
        return nullptr;
    }
    const int quality = run.rows[row];
    if (quality == BesideOgg) {
        return &run.besideOgg;
    }
    return run.encodings[quality].ready ? &run.encodings[quality].sound : nullptr;
}

int64_t OggBytesOfRow(const CompareSession& run, int row) {
    const int quality = run.rows[row];
    return quality == BesideOgg ? run.besideOggBytes
                                : static_cast<int64_t>(run.encodings[quality].ogg.size());
}

// B as the sound heard: the one of row, picked up where A or the earlier B was.
void HearRow(DialogWindow* dialog, CompareSession& run, int row) {
    const PcmSound* b = SoundOfRow(run, row);
    if (b == nullptr) {
        return;
    }
    run.bRow = row;
    SetControlText(dialog, ControlCompareSize, FormatResultsSize(OggBytesOfRow(run, row)));
    SetControlText(dialog, ControlCompareRatio,
                   FormatResultsRatio(OggBytesOfRow(run, row), run.wavBytes));
    EnableControl(dialog, ControlCompareSideB, true);
    EnableControl(dialog, ControlCompareUseQuality, run.rows[row] != BesideOgg);
    EnableControl(dialog, ControlCompareBlindTest, true);
    // The earlier B stays in memory until the dialog closes, so that the switch may fade out
    // of it; the new one comes in at the same frame. One a frame shorter than the switch
    // cannot take its place there: the switch starts again on it, at the frame heard.
    if (run.ab.running && !ReplaceAbSide(run.ab, SideB, *b)) {
        const int32_t frame = AbHeardNow(run.ab).position;
        const int32_t side = run.ab.selected;
        StopAbSwitch(run.ab);
        if (StartAbSwitch(run.ab, run.a, *b, side, *run.soundBackend) && frame > 0) {
            SeekAbSwitch(run.ab, frame);
        }
    }
}

void StartEncoding(DialogWindow* dialog, CompareSession& run, int quality) {
    run.stop.store(false, std::memory_order_relaxed);
    run.finished.store(false, std::memory_order_relaxed);
    run.percent.store(0, std::memory_order_relaxed);
    run.workerQuality = quality;
    run.workerMade = false;
    run.workerInput = run.wav;
    run.workerInput.readPos = 0;
    SetControlText(dialog, ControlCompareSize, "<-");
    SetControlText(dialog, ControlCompareRatio, "");
    EnableControl(dialog, ControlCompareUseQuality, false);
    run.worker = StartJoinableThread(EncodeOnWorker, &run, ThreadPriority::Lowest);
    if (run.worker == nullptr) {
        run.workerQuality = -1;
        SetControlText(dialog, ControlCompareSize, "error");
        return;
    }
    EnableControl(dialog, ControlCompareStop, true);
}

void ChooseRow(DialogWindow* dialog, CompareSession& run, int row) {
    if (row < 0 || row >= static_cast<int>(run.rows.size())) {
        return;
    }
    const int quality = run.rows[row];
    if (run.worker != nullptr && run.workerQuality != quality) {
        StopWorker(dialog, run);
    }
    if (SoundOfRow(run, row) != nullptr) {
        HearRow(dialog, run, row);
    } else if (run.worker == nullptr && quality != BesideOgg) {
        StartEncoding(dialog, run, quality);
    }
}

// The worker's progress, a finished encoding taken up, and the position shown.
void Tick(DialogWindow* dialog, CompareSession& run) {
    if (run.worker != nullptr) {
        SetProgressPosition(dialog, ControlCompareProgress,
                            run.percent.load(std::memory_order_relaxed));
        if (run.finished.load(std::memory_order_relaxed)) {
            const int quality = run.workerQuality;
            JoinWorker(run);
            EnableControl(dialog, ControlCompareStop, false);
            const int row = GetComboSelection(dialog, ControlCompareB);
            if (!run.encodings[quality].ready) {
                SetControlText(dialog, ControlCompareSize, "error");
            } else if (row >= 0 && run.rows[row] == quality) {
                HearRow(dialog, run, row);
            }
        }
    }
    if (run.ab.running) {
        const int32_t frame = AbHeardNow(run.ab).position;
        if (frame >= 0) {
            SetTrackBarPosition(dialog, ControlComparePosition,
                                static_cast<int>(frame / FramesPerStep));
            SetControlText(dialog, ControlCompareTime, ClockText(frame, VoiceRate));
        }
    }
}

// The engine's stream, from side's first frame; the Play buttons' stream stops for it, since
// one device plays one stream, and comes back when the dialog closes. False, after a box that
// says so (the reason on stderr, as the window gives it), when the sound output cannot start.
bool OpenListening(DialogWindow* dialog, CompareSession& run, int32_t side) {
    if (soundStream.ring != nullptr && soundStream.mix == nullptr) {
        ShutdownSoundStream();
        run.windowStreamStopped = true;
    }
    const PcmSound* b = SoundOfRow(run, run.bRow);
    // Without a B yet, A alone: the switch plays A on both sides until B comes.
    if (run.soundBackend != nullptr &&
        StartAbSwitch(run.ab, run.a, b != nullptr ? *b : run.a, side, *run.soundBackend)) {
        return true;
    }
    ReportSoundStartFailure();
    ShowMessageBox(dialog, "Error: Streaming", "ERROR", MessageButtons::Ok, MessageIcon::Warning);
    return false;
}

void CloseListening(DialogWindow* owner, CompareSession& run) {
    StopAbSwitch(run.ab);
    if (run.windowStreamStopped) {
        run.windowStreamStopped = false;
        StartWindowSoundStream(owner, run.soundBackend);
    }
}

void Listen(DialogWindow* dialog, CompareSession& run, int32_t side) {
    if (side == SideB && SoundOfRow(run, run.bRow) == nullptr) {
        return;
    }
    if (!run.ab.running) {
        OpenListening(dialog, run, side);
        return;
    }
    SelectAbSide(run.ab, side);
}

// Space: the other one, or A to begin with.
void ListenToTheOther(DialogWindow* dialog, CompareSession& run) {
    Listen(dialog, run, run.ab.running && run.ab.selected == SideA ? SideB : SideA);
}

// The bar moved by the user: heard from there, on the side selected, starting if need be.
void SeekTo(DialogWindow* dialog, CompareSession& run, int step) {
    if (!run.ab.running && !OpenListening(dialog, run, SideA)) {
        return;
    }
    SeekAbSwitch(run.ab, int64_t{step} * FramesPerStep);
}

// The chosen quality becomes the one the next drop converts at, kept in config_main.bin as
// Config's OK keeps it; the policy stays what the file holds.
void UseChosenQuality(CompareSession& run) {
    if (run.bRow < 0 || run.rows[run.bRow] == BesideOgg) {
        return;
    }
    ConfigMain stored;
    LoadConfigMain(stored);  // the defaults on any failure
    stored.quality = QualityTable[run.rows[run.bRow]].value;
    SaveConfigMain(stored);
    currentConfig.quality = stored.quality;
}

// The two as the blind test's record names them: A and a .ogg beside it by their files, an
// encoding made here by the bytes a conversion at its quality would write.
bool DescribeForRecord(const CompareSession& run, AbxLogFile& a, AbxLogFile& b) {
    a.path = run.sourcePath;
    const int quality = run.rows[run.bRow];
    if (quality == BesideOgg) {
        b.path = OggPathOf(run.sourcePath);
        return HashFileSha256(a.path, a.bytes, a.sha256) &&
               HashFileSha256(b.path, b.bytes, b.sha256);
    }
    const std::vector<uint8_t>& ogg = run.encodings[quality].ogg;
    char value[16];
    std::snprintf(value, sizeof value, "%.1f", static_cast<double>(QualityTable[quality].value));
    b.path = OggPathOf(run.sourcePath) + " at quality " + value + ", in memory";
    b.bytes = ogg.size();
    Sha256 hash;
    StartSha256(hash);
    AddToSha256(hash, ogg.data(), ogg.size());
    b.sha256 = FinishSha256(hash);
    return HashFileSha256(a.path, a.bytes, a.sha256);
}

// A against the B heard now; the encoding under way stops, so that B stays what it is.
void StartBlindTest(DialogWindow* dialog, CompareSession& run) {
    if (SoundOfRow(run, run.bRow) == nullptr) {
        return;
    }
    StopWorker(dialog, run);
    SetComboSelection(dialog, ControlCompareB, run.bRow);
    HearRow(dialog, run, run.bRow);
    BlindTestInput input;
    input.ab = &run.ab;
    input.folder = PathFolder(run.sourcePath);
    // The record names A by its hash: a long source takes a moment to read again.
    SetDialogCursor(dialog, CursorShape::Wait);
    const bool described = DescribeForRecord(run, input.a, input.b);
    SetDialogCursor(dialog, CursorShape::Arrow);
    if (!described) {
        ShowMessageBox(dialog, "The files compared could not be read again", "Blind test",
                       MessageButtons::Ok, MessageIcon::Warning);
        return;
    }
    if (!run.ab.running && !OpenListening(dialog, run, SideA)) {
        return;
    }
    RunBlindTest(dialog, input);
}

void CloseCompare(DialogWindow* dialog, CompareSession& run) {
    StopWorker(dialog, run);
    EndModalDialog(dialog, 0);
}

void HandleCompareCommand(DialogWindow* dialog, CompareSession& run, int id) {
    switch (id) {
    case CommandCancel:
        CloseCompare(dialog, run);
        return;
    case ControlCompareStop:
        StopWorker(dialog, run);
        SetControlText(dialog, ControlCompareSize, "stopped");
        return;
    case ControlCompareSideA:
        Listen(dialog, run, SideA);
        return;
    case ControlCompareSideB:
        Listen(dialog, run, SideB);
        return;
    case CommandCompareOther:
        ListenToTheOther(dialog, run);
        return;
    case ControlCompareLoopStart:
        SetAbLoopStart(run.ab);
        return;
    case ControlCompareLoopEnd:
        SetAbLoopEnd(run.ab);
        return;
    case ControlCompareLoopClear:
        ClearAbLoop(run.ab);
        return;
    case ControlCompareUseQuality:
        UseChosenQuality(run);
        return;
    case ControlCompareBlindTest:
        StartBlindTest(dialog, run);
        return;
    default:
        return;
    }
}

void InitCompare(DialogWindow* dialog, CompareSession& run) {
    SetControlText(dialog, ControlCompareA, run.sourcePath);
    if (run.besideOgg.data != nullptr) {
        run.rows.push_back(BesideOgg);
        AddComboString(dialog, ControlCompareB, PathFileName(OggPathOf(run.sourcePath)));
    }
    for (int quality = 0; quality < QualityCount; ++quality) {
        run.rows.push_back(quality);
        AddComboString(dialog, ControlCompareB, QualityTable[quality].label);
    }
    EnableControl(dialog, ControlCompareSideB, false);
    SetTrackBarRange(dialog, ControlComparePosition, 0,
                     static_cast<int>(run.a.frameCount / FramesPerStep));
    if (run.besideOgg.data != nullptr) {
        SetComboSelection(dialog, ControlCompareB, 0);
        HearRow(dialog, run, 0);
    }
    SetDialogTimer(dialog, CompareTimerId, ComparePeriodMs);
    // The terminal's keys for the same.
    SetDialogShortcuts(dialog, {{'a', ControlCompareSideA},
                                {'b', ControlCompareSideB},
                                {' ', CommandCompareOther},
                                {'[', ControlCompareLoopStart},
                                {']', ControlCompareLoopEnd},
                                {'l', ControlCompareLoopClear}});
}

void ReleaseSession(CompareSession& run) {
    ReleasePcmSound(run.wav);
    ReleasePcmSound(run.a);
    ReleasePcmSound(run.besideOgg);
    for (CompareEncoding& encoding : run.encodings) {
        ReleasePcmSound(encoding.sound);
        std::vector<uint8_t>().swap(encoding.ogg);
    }
}

// The source twice, once as read for the encoder and once for the ear, and the .ogg beside it
// where there is one that plays.
bool LoadSession(CompareSession& run) {
    run.wavBytes = FileSizeInBytes(run.sourcePath);
    if (!ReadWavFile(run.sourcePath, run.wav)) {
        return false;
    }
    std::string reason;
    if (!LoadListeningSound(run.sourcePath, run.a, reason) ||
        run.a.frameCount < static_cast<uint32_t>(kAbShortestLoop)) {
        return false;
    }
    const std::string ogg = OggPathOf(run.sourcePath);
    if (PathEntryExists(ogg) && LoadListeningSound(ogg, run.besideOgg, reason) &&
        AbLengthsMatch(run.a, run.besideOgg)) {
        run.besideOggBytes = static_cast<int64_t>(FileSizeInBytes(ogg));
    } else {
        ReleasePcmSound(run.besideOgg);
    }
    return true;
}

}  // namespace

void RunCompareCommand(DialogWindow* owner, const std::string& sourcePath,
                       const SoundBackend* soundBackend) {
    const DialogTemplate* compareTemplate = FindDialogTemplate(CompareDialogName);
    if (owner == nullptr || compareTemplate == nullptr || sourcePath.empty()) {
        return;
    }
    CompareSession run;
    run.sourcePath = sourcePath;
    run.soundBackend = soundBackend;
    SetDialogCursor(owner, CursorShape::Wait);
    const bool loaded = LoadSession(run);
    SetDialogCursor(owner, CursorShape::Arrow);
    if (loaded) {
        RunModalDialog(BackendOf(owner), *compareTemplate, owner, CompareDialogProc,
                       reinterpret_cast<intptr_t>(&run));
        if (session == &run) {
            session = nullptr;
        }
        // A dialog that ended some other way than through Close leaves nothing running either.
        run.stop.store(true, std::memory_order_relaxed);
        JoinWorker(run);
        CloseListening(owner, run);
    }
    ReleaseSession(run);
}

bool CompareDialogProc(DialogWindow* dialog, const DialogEvent& event) {
    if (event.message == DialogMessage::Init) {
        session = reinterpret_cast<CompareSession*>(event.initParam);
    }
    if (session == nullptr) {
        return false;
    }
    CompareSession& run = *session;
    switch (event.message) {
    case DialogMessage::Init:
        InitCompare(dialog, run);
        return true;
    case DialogMessage::Timer:
        Tick(dialog, run);
        return true;
    case DialogMessage::Command:
        HandleCompareCommand(dialog, run, event.id);
        return true;
    case DialogMessage::Notify:
        if (event.id == ControlCompareB && event.code == ComboSelectionChanged) {
            ChooseRow(dialog, run, GetComboSelection(dialog, ControlCompareB));
        } else if (event.id == ControlComparePosition && event.code == TrackBarMoved) {
            SeekTo(dialog, run, GetTrackBarPosition(dialog, ControlComparePosition));
        }
        return true;
    case DialogMessage::DropFiles:
        return true;
    }
    return false;
}

std::vector<uint8_t> CompareEncodingAt(int quality) {
    if (session == nullptr || quality < 0 || quality >= QualityCount ||
        !session->encodings[quality].ready) {
        return {};
    }
    return session->encodings[quality].ogg;
}

int CompareHeardSide() {
    return session != nullptr && session->ab.running ? session->ab.selected : -1;
}
