// The Play command: which file it loads for a source, what happens to the preview before it,
// and the cursor meanwhile, with the mixer running without a stream, so that the test reads
// what would be heard from the voice itself; and the window's Play buttons, which play the
// source the job read for the selected row.

#include "app/drop_window.h"
#include "app/play_command.h"
#include "batch/ogg_encoder.h"
#include "batch/wav_reader.h"
#include "platform/file_system.h"
#include "platform/headless/headless_dialog.h"
#include "preview/ogg_loader.h"
#include "preview/voice_mixer.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "tests/support/dialog_test_support.h"
#include "tests/support/drop_window_support.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using fixture::Bytes;

// A sound as the voice format holds it, for comparison.
Bytes SamplesOf(const PcmSound& sound) {
    if (sound.data == nullptr) {
        return {};
    }
    // Four bytes per frame holds only for 16-bit stereo, the format of the sounds compared here.
    // Widening frameCount first keeps the product out of 32 bits.
    return Bytes(sound.data, sound.data + size_t{sound.frameCount} * 4);
}

Bytes WavSamples(const std::string& path) {
    PcmSound sound;
    if (!ReadWavFile(path, sound)) {
        return {};
    }
    Bytes samples = SamplesOf(sound);
    ReleasePcmSound(sound);
    return samples;
}

// Vorbis is lossy, so the expected samples come from decoding the same ogg again, not from the wav
// it was made from.
Bytes OggSamples(const std::string& path) {
    PcmSound sound;
    if (!LoadOggFile(path, sound)) {
        return {};
    }
    Bytes samples = SamplesOf(sound);
    ReleasePcmSound(sound);
    return samples;
}

class PlayPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fixture::MakeTempFolder();
        ASSERT_FALSE(root.empty());
        ASSERT_TRUE(CreateFolder(root + "/sub"));
        // Three sounds of their own lengths, all in the voice format already.
        Wav("a.wav", 4410, 1);
        Wav("sub/b.wav", 8820, 2);
        Wav("sub/c.WAV", 2205, 3);
        Ogg("sub/b.wav", "sub/b.ogg");
        Ogg("sub/c.WAV", "sub/c.ogg");
        ASSERT_TRUE(StartVoiceMixer(2, 44100, 16, 4));
    }
    void TearDown() override {
        StopPreview(playback);
        ReleaseVoiceMixer();
        fixture::RemoveFolder(root);
    }

    void Wav(const std::string& name, uint32_t frames, uint32_t seed) {
        ASSERT_TRUE(fixture::WriteFileBytes(
            Path(name), fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(frames, 2, 16, seed))));
    }
    void Ogg(const std::string& wav, const std::string& ogg) {
        PcmSound sound;
        ASSERT_TRUE(ReadWavFile(Path(wav), sound));
        std::atomic<bool> stop{false};
        std::atomic<int32_t> percent{0};
        ASSERT_TRUE(EncodeOggVorbis(Path(ogg), sound, 0.3f, stop, percent));
        ReleasePcmSound(sound);
    }
    std::string Path(const std::string& name) const { return root + "/" + name; }

    // A headless dialog for the cursor, and the playback the window would own.
    void WithDialog(const DialogBody& body) {
        const DialogTemplate* drop = FindDialogTemplate(DropDialogName);
        ASSERT_NE(drop, nullptr);
        auto handler = [](DialogWindow*, const DialogEvent& event) {
            return event.message == DialogMessage::Init;
        };
        RunDialogWithBody(HeadlessDialogBackend(), *drop, nullptr, handler, body);
    }

    PreviewPlayback playback;
    std::string root;
};

TEST_F(PlayPreviewTest, TheSourceOrTheOggBesideItIsPlayed) {
    WithDialog([&](DialogWindow* dialog) {
        PlayPreview(dialog, playback, PreviewWav, Path("sub/b.wav"));
        EXPECT_TRUE(SamplesOf(playback.sound) == WavSamples(Path("sub/b.wav")));
        EXPECT_EQ(VoicePosition(playback.voiceId), 0);

        PlayPreview(dialog, playback, PreviewOgg, Path("sub/b.wav"));
        EXPECT_TRUE(SamplesOf(playback.sound) == OggSamples(Path("sub/b.ogg")));
        EXPECT_EQ(VoicePosition(playback.voiceId), 0);

        // The extension of the last component goes, whatever its letter case.
        PlayPreview(dialog, playback, PreviewOgg, Path("sub/c.WAV"));
        EXPECT_TRUE(SamplesOf(playback.sound) == OggSamples(Path("sub/c.ogg")));
    });
}

TEST_F(PlayPreviewTest, AMissingOggStopsThePreviewAndPlaysNothing) {
    WithDialog([&](DialogWindow* dialog) {
        PlayPreview(dialog, playback, PreviewWav, Path("a.wav"));
        const int32_t playing = playback.voiceId;
        ASSERT_GE(VoicePosition(playing), 0);
        PlayPreview(dialog, playback, PreviewOgg, Path("a.wav"));  // a.ogg was never made
        EXPECT_EQ(VoicePosition(playing), -1);
        EXPECT_EQ(playback.voiceId, -1);
        EXPECT_EQ(playback.sound.data, nullptr);
        for (int slot = 0; slot < voiceMixer.voiceCount; ++slot) {
            EXPECT_EQ(voiceMixer.voices[slot].inUse, 0) << slot;
        }
    });
}

TEST_F(PlayPreviewTest, PlayingAgainRestartsFromTheFirstFrame) {
    WithDialog([&](DialogWindow* dialog) {
        PlayPreview(dialog, playback, PreviewWav, Path("sub/b.wav"));
        const int32_t first = playback.voiceId;
        std::vector<uint8_t> region(4 * 1000, 0);
        MixIntoBuffer(region.data(), static_cast<uint32_t>(region.size()));
        EXPECT_EQ(VoicePosition(first), 1000);

        PlayPreview(dialog, playback, PreviewWav, Path("sub/b.wav"));
        EXPECT_NE(playback.voiceId, first);
        EXPECT_EQ(VoicePosition(first), -1);
        EXPECT_EQ(VoicePosition(playback.voiceId), 0);
        std::fill(region.begin(), region.end(), 0);
        MixIntoBuffer(region.data(), 4);
        Bytes expected = WavSamples(Path("sub/b.wav"));
        EXPECT_EQ(std::memcmp(region.data(), expected.data(), 4), 0) << "frame 0 again";
    });
}

TEST_F(PlayPreviewTest, TheWaitCursorShowsWhileLoading) {
    WithDialog([&](DialogWindow* dialog) {
        std::mutex seenMutex;
        std::vector<CursorShape> seen;
        SetHeadlessDialogObserver(dialog, [&](DialogWindow* window, const HeadlessChange& change) {
            if (change.operation == HeadlessOperation::Cursor) {
                std::lock_guard<std::mutex> lock(seenMutex);
                seen.push_back(GetHeadlessDialogState(window).cursor);
            }
        });
        PlayPreview(dialog, playback, PreviewWav, Path("sub/b.wav"));
        SetHeadlessDialogObserver(dialog, {});
        std::lock_guard<std::mutex> lock(seenMutex);
        EXPECT_EQ(seen, (std::vector<CursorShape>{CursorShape::Wait, CursorShape::Arrow}));
    });
}

// ---- The window's Play buttons: the path the job read for the selected row

class PlayButtonsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fixture::MakeTempFolder();
        ASSERT_FALSE(root.empty());
        bin = root + "/bin";
        snd = root + "/snd";
        for (const std::string& folder : {bin, bin + "/data", snd, snd + "/sub"}) {
            ASSERT_TRUE(CreateFolder(folder)) << folder;
        }
    }
    void TearDown() override { fixture::RemoveFolder(root); }

    // A sound of its own length, so that the one played is known by its length alone.
    void Wav(const std::string& path, uint32_t frames) {
        ASSERT_TRUE(fixture::WriteFileBytes(
            path, fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(frames, 2, 16, frames))));
    }

    std::string root, bin, snd;
};

// Rows that show part of the path (a folder dropped) or all of it (several inputs), and a
// Play that reaches the window with no row selected.
TEST_F(PlayButtonsTest, EachRowPlaysTheSourceTheJobReadForIt) {
    Wav(snd + "/a.wav", 1000);
    Wav(snd + "/sub/a.wav", 2000);
    Wav(snd + "/sub/b.wav", 3000);
    const std::map<std::string, uint32_t> frames = {
        {"a.wav", 1000}, {"sub/a.wav", 2000}, {"sub/b.wav", 3000},
        {snd + "/sub/b.wav", 3000}, {snd + "/a.wav", 1000}};
    RunHeadlessProgram(
        bin,
        [&](DialogWindow* window) {
            auto playEachRow = [&] {
                const HeadlessDialogState state = GetHeadlessDialogState(window);
                ASSERT_GT(RowCountOf(state), 0);
                for (int row = 0; row < RowCountOf(state); ++row) {
                    const std::string shown = CellTextOf(state, row, 0);
                    SCOPED_TRACE(shown);
                    ASSERT_EQ(frames.count(shown), 1u);
                    ASSERT_TRUE(SelectHeadlessListRows(window, ControlResultsList, {row}));
                    ASSERT_TRUE(InjectHeadlessCommand(window, ControlPlayWav));
                    EXPECT_EQ(OpenDropWindow()->preview.sound.frameCount, frames.at(shown));
                }
            };
            ASSERT_TRUE(WaitForHeadlessState(window, [](const HeadlessDialogState& state) {
                return BoxesWithText(state, "Completed.") == 1;
            }));
            ASSERT_TRUE(WaitForIdle(window));
            playEachRow();
            ASSERT_TRUE(InjectHeadlessDrop(window, {snd}));
            ASSERT_TRUE(WaitForHeadlessState(window, [](const HeadlessDialogState& state) {
                return BoxesWithText(state, "Completed.") == 2;
            }));
            ASSERT_TRUE(WaitForIdle(window));
            playEachRow();

            // Without a selection the preview goes on: nothing says which source to play.
            const int32_t playing = OpenDropWindow()->preview.voiceId;
            const uint32_t played = OpenDropWindow()->preview.sound.frameCount;
            ASSERT_TRUE(SelectHeadlessListRows(window, ControlResultsList, {}));
            RunOnDialogThread(window, [](DialogWindow* dialog) {
                DialogEvent play;
                play.message = DialogMessage::Command;
                play.id = ControlPlayOgg;
                DropDialogProc(dialog, play);
            });
            EXPECT_EQ(OpenDropWindow()->preview.voiceId, playing);
            EXPECT_EQ(OpenDropWindow()->preview.sound.frameCount, played);
            EXPECT_EQ(GetHeadlessDialogState(window).cursor, CursorShape::Arrow);
        },
        {snd + "/sub/b.wav", snd + "/a.wav"});
}

}  // namespace
