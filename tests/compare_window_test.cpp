// Opening a row of the results list on the headless window (a double-click, Enter, the context
// menu) and the Compare dialog it opens: an encoding at a chosen quality made in memory, the
// very stream the terminal front end writes; "Use this quality" kept as Config keeps it; drops
// refused while it is open; nothing left once it closed.

#include "app/blind_test_window.h"
#include "app/compare_window.h"
#include "batch/batch_job.h"
#include "app/results_list.h"
#include "platform/file_system.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_sound.h"
#include "platform/sdl/sdl_sound.h"
#include "app/drop_window.h"
#include "preview/abx_trials.h"
#include "preview/listening_sounds.h"
#include "app/play_command.h"
#include "preview/sha256.h"
#include "preview/voice_mixer.h"
#include "resources/resource_ids.h"
#include "settings/config_file.h"
#include "tests/support/cli_program.h"
#include "tests/support/drop_window_support.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using fixture::Bytes;

// One second of stereo noise: a real encoding, quick to make.
Bytes SecondOfNoise(uint32_t seed) {
    return fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(44100, 2, 16, seed));
}

// The row of the list whose path is name.
int RowNamed(DialogWindow* window, const std::string& name) {
    const HeadlessDialogState state = GetHeadlessDialogState(window);
    for (int row = 0; row < RowCountOf(state); ++row) {
        if (CellTextOf(state, row, 0) == name) {
            return row;
        }
    }
    return -1;
}

// The Compare dialogs opened so far, seen from every headless dialog of the process.
std::atomic<int> comparesOpened{0};

void CountCompares(DialogWindow* dialog, const HeadlessChange& change) {
    if (change.operation == HeadlessOperation::DialogOpened &&
        GetHeadlessDialogState(dialog).name == CompareDialogName) {
        ++comparesOpened;
    }
}

// Ticks the dialog's timer until its size field shows a figure, as the window's clock would
// while the worker encodes; the figure, or what the field showed when the wait ran out.
std::string WaitForSize(DialogWindow* compare) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string size;
    while (std::chrono::steady_clock::now() < until) {
        InjectHeadlessTimer(compare, 1);
        size = ControlTextOf(GetHeadlessDialogState(compare), ControlCompareSize);
        if (size != "<-" && size != "-") {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return size;
}

std::vector<uint8_t> encodingSeen;
int heardSide = -1;

class CompareWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fixture::MakeTempFolder();
        ASSERT_FALSE(root.empty());
        bin = root + "/bin";
        snd = root + "/snd";
        ASSERT_TRUE(CreateFolder(bin + "/data"));
        ASSERT_TRUE(CreateFolder(snd));
        ASSERT_TRUE(WriteConfigFile(bin + "/data", 0.1f, Overwrite));
        ASSERT_TRUE(fixture::WriteFileBytes(snd + "/a.wav", SecondOfNoise(4)));
        ASSERT_TRUE(fixture::WriteFileBytes(snd + "/notes.wav", fixture::TextBytes("no wav")));
        comparesOpened = 0;
        SetHeadlessObserver(CountCompares);
    }

    void TearDown() override {
        SetHeadlessObserver({});
        SetHeadlessMenuChooser({});
        SetHeadlessSaveFileChooser({});
        if (voiceMixer.mixerRunning.load()) {
            ReleaseVoiceMixer();
        }
        fixture::RemoveFolder(root);
    }

    // Drops the folder and waits for the job's end.
    static void Convert(DialogWindow* window, const std::string& folder) {
        ASSERT_TRUE(InjectHeadlessDrop(window, {folder}));
        ASSERT_TRUE(WaitForIdle(window));
    }

    std::string root, bin, snd;
};

TEST_F(CompareWindowTest, EachWayOpensARowWhoseWavWasReadAndNoOther) {
    int code = RunHeadlessProgram(bin, [&](DialogWindow* window) {
        Convert(window, snd);
        const int good = RowNamed(window, "a.wav");
        const int bad = RowNamed(window, "notes.wav");
        ASSERT_NE(good, -1);
        ASSERT_NE(bad, -1);
        int chosen = CommandCompareRow;
        SetHeadlessMenuChooser(
            [&](int, const std::vector<PopupMenuItem>&) { return chosen; });

        // Each way, on the row that was read: the dialog opens on its source, then closes.
        const struct {
            const char* way;
            bool (*open)(DialogWindow* window, int row);
        } ways[] = {
            {"double-click",
             [](DialogWindow* w, int row) {
                 return DoubleClickHeadlessListRow(w, ControlResultsList, row);
             }},
            {"Enter",
             [](DialogWindow* w, int row) {
                 return SelectHeadlessListRows(w, ControlResultsList, {row}) &&
                        PressHeadlessListEnter(w, ControlResultsList);
             }},
            {"right-click",
             [](DialogWindow* w, int row) {
                 return OpenHeadlessListContextMenu(w, ControlResultsList, row);
             }},
            {"Menu key",
             [](DialogWindow* w, int row) {
                 return SelectHeadlessListRows(w, ControlResultsList, {row}) &&
                        OpenHeadlessListContextMenu(w, ControlResultsList, -1);
             }},
        };
        int opened = 0;
        for (const auto& way : ways) {
            SCOPED_TRACE(way.way);
            ASSERT_TRUE(way.open(window, good));
            DialogWindow* compare = WaitForHeadlessDialog(CompareDialogName);
            ASSERT_NE(compare, nullptr);
            EXPECT_EQ(comparesOpened.load(), ++opened);
            const HeadlessDialogState state = GetHeadlessDialogState(compare);
            EXPECT_EQ(ControlTextOf(state, ControlCompareA), snd + "/a.wav");
            const HeadlessControl* b = FindHeadlessControl(state, ControlCompareB);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(b->comboItems.size(), 11u);
            EXPECT_EQ(b->comboItems[0], "a.ogg");  // the .ogg the job wrote, heard first
            EXPECT_EQ(b->comboSelection, 0);
            EXPECT_EQ(b->comboItems[10], "1.0 (High Quality)");
            EXPECT_NE(ControlTextOf(state, ControlCompareSize), "-");
            EXPECT_FALSE(GetHeadlessDialogState(window).enabled);  // owned, modal
            ASSERT_TRUE(InjectHeadlessCommand(compare, CommandCancel));
            ASSERT_TRUE(WaitForHeadlessDialogEnd(compare));
        }

        // The menu offers the buttons' commands and Compare; Play WAV does what its button does.
        const std::vector<HeadlessPopupMenu> menus = GetHeadlessDialogState(window).popupMenus;
        ASSERT_EQ(menus.size(), 2u);
        ASSERT_EQ(menus[0].items.size(), 3u);
        EXPECT_EQ(menus[0].items[0].text, "Play WAV");
        EXPECT_EQ(menus[0].items[0].command, ControlPlayWav);
        EXPECT_EQ(menus[0].items[1].text, "Play Ogg Vorbis");
        EXPECT_EQ(menus[0].items[1].command, ControlPlayOgg);
        EXPECT_EQ(menus[0].items[2].text, "Compare...");
        chosen = ControlPlayWav;
        ASSERT_TRUE(OpenHeadlessListContextMenu(window, ControlResultsList, good));
        EXPECT_EQ(OpenDropWindow()->preview.sound.frameCount, 44100u);
        EXPECT_NE(OpenDropWindow()->preview.voiceId, -1);

        // A row whose WAV could not be read opens nothing and offers no menu.
        chosen = CommandCompareRow;
        const size_t menusBefore = GetHeadlessDialogState(window).popupMenus.size();
        EXPECT_TRUE(DoubleClickHeadlessListRow(window, ControlResultsList, bad));
        EXPECT_TRUE(PressHeadlessListEnter(window, ControlResultsList));
        EXPECT_TRUE(OpenHeadlessListContextMenu(window, ControlResultsList, bad));
        EXPECT_EQ(GetHeadlessDialogState(window).popupMenus.size(), menusBefore);
        EXPECT_EQ(comparesOpened.load(), opened);
    });
    EXPECT_EQ(code, 1);
}

TEST_F(CompareWindowTest, NothingOpensWhileAJobRuns) {
    bool tried = false;
    int code = RunHeadlessProgram(bin, [&](DialogWindow* window) {
        SetHeadlessMenuChooser([](int, const std::vector<PopupMenuItem>&) {
            return CommandCompareRow;
        });
        // The first row's format is in while the job goes on; every way is tried right then.
        SetHeadlessDialogObserver(window, [&](DialogWindow* dialog, const HeadlessChange& change) {
            if (change.operation != HeadlessOperation::ListCellText || change.subItem != 1 ||
                !batchJob.busy.load()) {
                return;
            }
            SetHeadlessDialogObserver(dialog, {});
            tried = DoubleClickHeadlessListRow(dialog, ControlResultsList, change.row) &&
                    PressHeadlessListEnter(dialog, ControlResultsList) &&
                    OpenHeadlessListContextMenu(dialog, ControlResultsList, change.row);
        });
        Convert(window, snd);
        EXPECT_TRUE(GetHeadlessDialogState(window).popupMenus.empty());
    });
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(tried);
    EXPECT_EQ(comparesOpened.load(), 0);
}

// The quality's encoding equals what velmorandquist-cli writes at it; its size and ratio show as
// the results list would show them; "Use this quality" is kept for the next drop; a drop while
// the dialog is open is refused; the sanitizers see what closing leaves behind.
TEST_F(CompareWindowTest, AQualityChosenIsEncodedInMemoryAsTheCliWritesIt) {
    const std::string cliFolder = root + "/cli";
    ASSERT_TRUE(CreateFolder(cliFolder));
    ASSERT_TRUE(fixture::WriteFileBytes(cliFolder + "/a.wav", SecondOfNoise(4)));
    ASSERT_EQ(fixture::RunProgram({fixture::BuiltCliPath(), "--quiet", "--quality", "0.6",
                                   cliFolder + "/a.wav"}),
              0);
    const Bytes cliOgg = fixture::ReadFileBytes(cliFolder + "/a.ogg");
    ASSERT_FALSE(cliOgg.empty());
    const uint64_t wavBytes = fixture::ReadFileBytes(snd + "/a.wav").size();

    int code = RunHeadlessProgram(bin, [&](DialogWindow* window) {
        Convert(window, snd + "/a.wav");
        ASSERT_TRUE(DoubleClickHeadlessListRow(window, ControlResultsList, 0));
        DialogWindow* compare = WaitForHeadlessDialog(CompareDialogName);
        ASSERT_NE(compare, nullptr);
        EXPECT_FALSE(ControlEnabledOf(GetHeadlessDialogState(compare), ControlCompareUseQuality));

        // Row 6 of the box: quality 0.6, after the .ogg beside the source.
        ASSERT_TRUE(SelectHeadlessComboItem(compare, ControlCompareB, 6));
        const std::string size = WaitForSize(compare);
        RunOnDialogThread(compare, [](DialogWindow*) { encodingSeen = CompareEncodingAt(5); });
        EXPECT_EQ(encodingSeen, cliOgg);
        EXPECT_EQ(size, FormatResultsSize(static_cast<int64_t>(cliOgg.size())));
        HeadlessDialogState state = GetHeadlessDialogState(compare);
        EXPECT_EQ(ControlTextOf(state, ControlCompareRatio),
                  FormatResultsRatio(static_cast<int64_t>(cliOgg.size()), wavBytes));
        EXPECT_TRUE(ControlEnabledOf(state, ControlCompareSideB));

        // The buttons and the terminal's keys; the switch keeps the position.
        const struct {
            bool key;
            int input;  // a key, or a button
            int heard;
        } inputs[] = {{false, ControlCompareSideA, 0}, {false, ControlCompareSideB, 1},
                      {true, ' ', 0},  {true, 'B', 1}, {true, 'a', 0}, {true, ' ', 1}};
        for (const auto& input : inputs) {
            SCOPED_TRACE(input.input);
            EXPECT_TRUE(input.key ? PressHeadlessKey(compare, static_cast<char>(input.input))
                                  : InjectHeadlessCommand(compare, input.input));
            RunOnDialogThread(compare, [](DialogWindow*) { heardSide = CompareHeardSide(); });
            EXPECT_EQ(heardSide, input.heard);
        }
        for (char key : {'[', ']', 'l'}) {
            EXPECT_TRUE(PressHeadlessKey(compare, key)) << key;
        }
        EXPECT_FALSE(PressHeadlessKey(compare, 'q'));  // the window's Close is Esc

        // Kept: back to the .ogg and to 0.6 again makes nothing anew.
        ASSERT_TRUE(SelectHeadlessComboItem(compare, ControlCompareB, 0));
        EXPECT_FALSE(ControlEnabledOf(GetHeadlessDialogState(compare), ControlCompareUseQuality));
        ASSERT_TRUE(SelectHeadlessComboItem(compare, ControlCompareB, 6));
        state = GetHeadlessDialogState(compare);
        EXPECT_EQ(ControlTextOf(state, ControlCompareSize), size);
        EXPECT_FALSE(ControlEnabledOf(state, ControlCompareStop)) << "encoded again";

        EXPECT_FALSE(InjectHeadlessDrop(window, {snd}));
        EXPECT_TRUE(InjectHeadlessCommand(compare, ControlCompareUseQuality));
        EXPECT_EQ(fixture::ReadFileBytes(bin + "/data/config_main.bin"),
                  fixture::TextBytes(ConfigFileBytes(0.6f, Overwrite)));
        EXPECT_EQ(currentConfig.quality, 0.6f);

        // Another quality chosen and the dialog closed while it may still be encoding.
        ASSERT_TRUE(SelectHeadlessComboItem(compare, ControlCompareB, 10));
        ASSERT_TRUE(InjectHeadlessCommand(compare, CommandCancel));
        ASSERT_TRUE(WaitForHeadlessDialogEnd(compare));
        EXPECT_TRUE(GetHeadlessDialogState(window).enabled);
        EXPECT_TRUE(ShowsIdle(GetHeadlessDialogState(window)));
    });
    EXPECT_EQ(code, 1);
}

// Stop ends the encoding under way at its next piece of input and keeps nothing of it; the
// quality chosen again is made anew.
TEST_F(CompareWindowTest, StopEndsAnEncodingAndKeepsNothingOfIt) {
    // Twenty seconds at the highest quality: far longer to encode than the press takes.
    ASSERT_TRUE(fixture::WriteFileBytes(
        snd + "/long.wav",
        fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(20 * 44100, 2, 16, 6))));
    int code = RunHeadlessProgram(bin, [&](DialogWindow* window) {
        Convert(window, snd + "/long.wav");
        ASSERT_TRUE(DoubleClickHeadlessListRow(window, ControlResultsList, 0));
        DialogWindow* compare = WaitForHeadlessDialog(CompareDialogName);
        ASSERT_NE(compare, nullptr);
        ASSERT_TRUE(SelectHeadlessComboItem(compare, ControlCompareB, 10));
        EXPECT_TRUE(ControlEnabledOf(GetHeadlessDialogState(compare), ControlCompareStop));
        ASSERT_TRUE(InjectHeadlessCommand(compare, ControlCompareStop));
        HeadlessDialogState state = GetHeadlessDialogState(compare);
        EXPECT_EQ(ControlTextOf(state, ControlCompareSize), "stopped");
        EXPECT_FALSE(ControlEnabledOf(state, ControlCompareStop));
        EXPECT_FALSE(ControlEnabledOf(state, ControlCompareUseQuality));
        RunOnDialogThread(compare, [](DialogWindow*) { encodingSeen = CompareEncodingAt(9); });
        EXPECT_TRUE(encodingSeen.empty());

        ASSERT_TRUE(SelectHeadlessComboItem(compare, ControlCompareB, 0));
        ASSERT_TRUE(SelectHeadlessComboItem(compare, ControlCompareB, 10));
        EXPECT_NE(WaitForSize(compare), "stopped");
        RunOnDialogThread(compare, [](DialogWindow*) { encodingSeen = CompareEncodingAt(9); });
        EXPECT_FALSE(encodingSeen.empty());
        ASSERT_TRUE(InjectHeadlessCommand(compare, CommandCancel));
        ASSERT_TRUE(WaitForHeadlessDialogEnd(compare));
    });
    EXPECT_EQ(code, 1);
}

// The device plays on by halves of the listening stream, the blind test looking at what it
// heard after each, until its note says X was heard; false when it never does.
bool HearUntilXCounts(DialogWindow* blind) {
    for (int half = 0; half < 200; ++half) {
        if (ControlTextOf(GetHeadlessDialogState(blind), ControlBlindNote).rfind("X heard", 0) ==
            0) {
            return true;
        }
        SoundRing* ring = CurrentHeadlessSoundRing();
        if (ring == nullptr || !PlayHeadlessSoundRing(ring, 4 * kAbFramesPerHalf) ||
            !WaitForHeadlessSoundIdle(ring) || !InjectHeadlessTimer(blind, 1)) {
            return false;
        }
    }
    return false;
}

// The number after "key": in the record line.
int NumberAfter(const std::string& line, const std::string& key) {
    const size_t at = line.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + key.size() + 3);
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A short blind test against an encoding made in memory: answers before X was heard refused,
// also right after an answer (the same selection is heard again in the next trial), Undo, no
// score before the end, and the record saved where the save box said, naming both versions.
TEST_F(CompareWindowTest, ABlindTestCountsAnswersOnlyOnceXWasHeardAndSavesTheRecord) {
    const std::string record = root + "/result.json";
    std::string boxFolder;
    SetHeadlessSaveFileChooser([&](const std::string&, const std::string& folder,
                                   const std::string&) {
        boxFolder = folder;
        return record;
    });
    int code = RunHeadlessProgram(bin, [&](DialogWindow* window) {
        Convert(window, snd + "/a.wav");
        ASSERT_TRUE(DoubleClickHeadlessListRow(window, ControlResultsList, 0));
        DialogWindow* compare = WaitForHeadlessDialog(CompareDialogName);
        ASSERT_NE(compare, nullptr);
        ASSERT_TRUE(SelectHeadlessComboItem(compare, ControlCompareB, 6));
        WaitForSize(compare);
        RunOnDialogThread(compare, [](DialogWindow*) { encodingSeen = CompareEncodingAt(5); });
        ASSERT_FALSE(encodingSeen.empty());
        ASSERT_TRUE(InjectHeadlessCommand(compare, ControlCompareBlindTest));
        DialogWindow* blind = WaitForHeadlessDialog(BlindTestDialogName);
        ASSERT_NE(blind, nullptr);
        EXPECT_FALSE(InjectHeadlessDrop(window, {snd}));
        EXPECT_FALSE(PressHeadlessKey(compare, 'b')) << "the Compare dialog waits";
        auto text = [blind](int id) { return ControlTextOf(GetHeadlessDialogState(blind), id); };
        EXPECT_EQ(text(ControlBlindTrial), "1 / 16");
        ASSERT_TRUE(SelectHeadlessComboItem(blind, ControlBlindTrials, 0));
        EXPECT_EQ(text(ControlBlindTrial), "1 / 5");

        // X not heard yet: refused, by the button and by the terminal's key.
        EXPECT_TRUE(InjectHeadlessCommand(blind, ControlBlindXIsA));
        EXPECT_TRUE(PressHeadlessKey(blind, '2'));
        EXPECT_EQ(text(ControlBlindTrial), "1 / 5");
        EXPECT_EQ(text(ControlBlindNote), "Refused: listen to X first");

        ASSERT_TRUE(PressHeadlessKey(blind, 'x'));
        ASSERT_TRUE(HearUntilXCounts(blind));
        ASSERT_TRUE(InjectHeadlessCommand(blind, ControlBlindXIsA));
        EXPECT_EQ(text(ControlBlindTrial), "2 / 5");
        EXPECT_FALSE(ControlEnabledOf(GetHeadlessDialogState(blind), ControlBlindTrials));
        // X again, in a trial of its own: heard anew before an answer counts.
        EXPECT_TRUE(InjectHeadlessCommand(blind, ControlBlindXIsB));
        EXPECT_EQ(text(ControlBlindTrial), "2 / 5");
        ASSERT_TRUE(HearUntilXCounts(blind));
        ASSERT_TRUE(PressHeadlessKey(blind, '2'));
        EXPECT_EQ(text(ControlBlindTrial), "3 / 5");
        ASSERT_TRUE(PressHeadlessKey(blind, 'u'));
        EXPECT_EQ(text(ControlBlindTrial), "2 / 5");
        EXPECT_EQ(text(ControlBlindNote), "Answer taken back");
        // A and B may be heard in between, as often as the listener likes.
        ASSERT_TRUE(InjectHeadlessCommand(blind, ControlBlindA));
        ASSERT_TRUE(InjectHeadlessCommand(blind, ControlBlindB));
        ASSERT_TRUE(InjectHeadlessCommand(blind, ControlBlindX));
        for (int trial = 2; trial <= 5; ++trial) {
            EXPECT_EQ(text(ControlBlindScore), "-") << "no score before the end";
            EXPECT_FALSE(ControlEnabledOf(GetHeadlessDialogState(blind), ControlBlindSave));
            ASSERT_TRUE(HearUntilXCounts(blind)) << trial;
            ASSERT_TRUE(InjectHeadlessCommand(blind, trial % 2 == 0 ? ControlBlindXIsA
                                                                    : ControlBlindXIsB));
        }
        const HeadlessDialogState done = GetHeadlessDialogState(blind);
        EXPECT_EQ(text(ControlBlindTrial), "5 / 5");
        for (int id : {ControlBlindA, ControlBlindB, ControlBlindX, ControlBlindXIsA,
                       ControlBlindXIsB, ControlBlindUndo}) {
            EXPECT_FALSE(ControlEnabledOf(done, id)) << id;
        }
        const std::string score = text(ControlBlindScore);
        ASSERT_TRUE(InjectHeadlessCommand(blind, ControlBlindSave));
        ASSERT_TRUE(InjectHeadlessCommand(blind, CommandCancel));
        ASSERT_TRUE(WaitForHeadlessDialogEnd(blind));
        ASSERT_TRUE(InjectHeadlessCommand(compare, CommandCancel));
        ASSERT_TRUE(WaitForHeadlessDialogEnd(compare));

        // One line, the terminal's, with the score the dialog showed.
        const Bytes saved = fixture::ReadFileBytes(record);
        const std::string line(saved.begin(), saved.end());
        ASSERT_EQ(Occurrences(line, "\n"), 1u) << line;
        EXPECT_EQ(boxFolder, snd);
        EXPECT_EQ(NumberAfter(line, "trials"), 5);
        EXPECT_EQ(NumberAfter(line, "answered"), 5);
        EXPECT_NE(line.find("\"finished\":true"), std::string::npos);
        EXPECT_EQ(Occurrences(line, "\"x\":"), 5u);
        const int correct = NumberAfter(line, "correct");
        EXPECT_EQ(score, std::to_string(correct) + " of 5 right, p = " +
                             GuessProbabilityText(correct, 5));
        // B by the bytes a conversion at 0.6 writes.
        Sha256 hash;
        StartSha256(hash);
        AddToSha256(hash, encodingSeen.data(), encodingSeen.size());
        EXPECT_NE(line.find("\"sha256\":\"" + FinishSha256(hash) + "\""), std::string::npos)
            << line;
        EXPECT_NE(line.find("a.ogg at quality 0.6, in memory"), std::string::npos) << line;
    });
    EXPECT_EQ(code, 1);
}

// Three seconds of two tones, far from silence at the first frame, so that the first frame
// heard can be told from the device's own silence before it.
Bytes ThreeSecondsOfTones() {
    Bytes samples;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 3 * 44100; ++i) {
        for (int channel = 0; channel < 2; ++channel) {
            const double t = i / 44100.0;
            const auto value = static_cast<int16_t>(std::lround(
                9000.0 * std::cos(2 * pi * 220.0 * t + channel) +
                7000.0 * std::cos(2 * pi * 3300.0 * t)));
            samples.push_back(static_cast<uint8_t>(value & 0xFF));
            samples.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
        }
    }
    return fixture::MakeWavFile(2, 44100, 16, samples);
}

bool SameFrame(const uint8_t* played, const PcmSound& sound, int64_t frame) {
    return frame < sound.frameCount && std::memcmp(played + 4 * frame, sound.data + 4 * frame, 4) == 0;
}

// On SDL's disk driver, which writes every frame the device plays to a file: A pressed, then
// b, in the real dialog; what was heard is A's frames from the first on, one crossfade, then
// B's frames from the same position.
TEST_F(CompareWindowTest, OnTheDiskDriverASwitchIsHeardAsAThenBFromTheSamePosition) {
    ASSERT_TRUE(fixture::WriteFileBytes(snd + "/tones.wav", ThreeSecondsOfTones()));
    const std::string played = root + "/played.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (root + "/window.raw").c_str(), 1);
    std::thread driver([&] {
        DialogWindow* window = WaitForHeadlessDialog(DropDialogName);
        ASSERT_NE(window, nullptr);
        Convert(window, snd + "/tones.wav");
        ASSERT_TRUE(DoubleClickHeadlessListRow(window, ControlResultsList, 0));
        DialogWindow* compare = WaitForHeadlessDialog(CompareDialogName);
        ASSERT_NE(compare, nullptr);
        // The dialog's own stream opens on the first press, on the file named then.
        setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
        ASSERT_TRUE(InjectHeadlessCommand(compare, ControlCompareSideA));
        // The Play buttons' stream that comes back at the close writes elsewhere.
        setenv("SDL_DISKAUDIOFILE", (root + "/window.raw").c_str(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        ASSERT_TRUE(PressHeadlessKey(compare, 'b'));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        ASSERT_TRUE(InjectHeadlessCommand(compare, CommandCancel));
        ASSERT_TRUE(WaitForHeadlessDialogEnd(compare));
        InjectHeadlessCommand(window, CommandCancel);
    });
    AppInstance instance;
    instance.dialogBackend = &HeadlessDialogBackend();
    instance.soundBackend = &SdlSoundBackend();
    instance.executableFolder = bin;
    RunDropWindow(instance);
    driver.join();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");

    PcmSound a;
    PcmSound b;
    std::string reason;
    ASSERT_TRUE(LoadListeningSound(snd + "/tones.wav", a, reason)) << reason;
    ASSERT_TRUE(LoadListeningSound(snd + "/tones.ogg", b, reason)) << reason;
    Bytes heard = fixture::ReadFileBytes(played);
    // The device's silence before the ring, and the ring's silent first half.
    size_t first = 0;
    while (first + 4 <= heard.size() && std::memcmp(heard.data() + first, "\0\0\0\0", 4) == 0) {
        first += 4;
    }
    heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(first));
    const int64_t frames = static_cast<int64_t>(heard.size() / 4);
    int64_t change = 0;
    while (change < frames && SameFrame(heard.data(), a, change)) {
        ++change;
    }
    EXPECT_GT(change, 44100 / 2) << "A was heard from its first frame until the key";
    int64_t after = change + kAbFadeFrames;
    int64_t same = after;
    while (same < frames && SameFrame(heard.data(), b, same)) {
        ++same;
    }
    EXPECT_GT(same - after, 44100 / 4) << "B heard from the same position after the crossfade";
    // The rest is the last piece the device took, cut short when the dialog closed it.
    EXPECT_GE(same, frames - 2 * kAbFramesPerHalf);
    ReleasePcmSound(a);
    ReleasePcmSound(b);
}

// Without a sound device the first press says so in the window's words and nothing plays; the
// Play buttons' stream, stopped for the dialog's, opens again once the dialog has closed.
TEST_F(CompareWindowTest, AFailedSoundOutputIsToldAndThePlayStreamComesBack) {
    int code = RunHeadlessProgram(bin, [&](DialogWindow* window) {
        Convert(window, snd + "/a.wav");
        ASSERT_TRUE(DoubleClickHeadlessListRow(window, ControlResultsList, 0));
        DialogWindow* compare = WaitForHeadlessDialog(CompareDialogName);
        ASSERT_NE(compare, nullptr);
        SetHeadlessSoundUnavailable(true);
        ASSERT_TRUE(InjectHeadlessCommand(compare, ControlCompareSideA));
        SetHeadlessSoundUnavailable(false);
        const HeadlessDialogState state = GetHeadlessDialogState(compare);
        ASSERT_EQ(state.messageBoxes.size(), 1u);
        EXPECT_EQ(state.messageBoxes[0].text, "Error: Streaming");
        RunOnDialogThread(compare, [](DialogWindow*) { heardSide = CompareHeardSide(); });
        EXPECT_EQ(heardSide, -1);
        EXPECT_EQ(CurrentHeadlessSoundRing(), nullptr) << "the Play buttons' stream stopped";
        ASSERT_TRUE(InjectHeadlessCommand(compare, CommandCancel));
        ASSERT_TRUE(WaitForHeadlessDialogEnd(compare));
        // Once the window is back in its own loop, the command that ran the dialog has ended.
        ASSERT_TRUE(RunOnDialogThread(window, [](DialogWindow*) {}));
        EXPECT_NE(CurrentHeadlessSoundRing(), nullptr) << "and opened again";
    });
    EXPECT_EQ(code, 1);
}

}  // namespace
