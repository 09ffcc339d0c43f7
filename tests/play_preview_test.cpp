// The Play command on the headless drop window: which file it loads for the selected row, what
// happens to the preview before it, and the cursor meanwhile. The mixer runs without a stream:
// the test reads what would be heard from the voice itself.

#include "batch/batch_job.h"
#include "batch/ogg_encoder.h"
#include "batch/results_list.h"
#include "batch/wav_reader.h"
#include "platform/headless/headless_dialog.h"
#include "preview/ogg_loader.h"
#include "preview/play_preview.h"
#include "preview/voice_mixer.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "tests/support/dialog_test_support.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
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
        ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
        // Three sounds of their own lengths, all in the voice format already.
        Wav("a.wav", 4410, 1);
        Wav("sub/b.wav", 8820, 2);
        Wav("sub/c.WAV", 2205, 3);
        Ogg("sub/b.wav", "sub/b.ogg");
        Ogg("sub/c.WAV", "sub/c.ogg");
        ASSERT_TRUE(StartVoiceMixer(2, 44100, 16, 4));
    }
    void TearDown() override {
        StopVoice(previewVoiceId, true);
        ReleasePcmSound(previewSound);
        previewVoiceId = -1;
        ReleaseVoiceMixer();
        batchJob.droppedFolderLength.store(0);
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

    // The drop window after a drop of dropped (the folder root, or one file), with rows for
    // the sources, as the job leaves it.
    void WithDropWindow(const std::string& dropped, bool folder, const DialogBody& body) {
        const DialogTemplate* drop = FindDialogTemplate(DropDialogName);
        ASSERT_NE(drop, nullptr);
        auto handler = [](DialogWindow* dialog, const DialogEvent& event) {
            if (event.message != DialogMessage::Init) {
                return false;
            }
            batchJob.dialog = dialog;
            SetupResultsList(dialog);
            return true;
        };
        RunDialogWithBody(HeadlessDialogBackend(), *drop, nullptr, handler,
                          [&](DialogWindow* dialog) {
                              SetControlText(dialog, ControlDropped, dropped);
                              batchJob.droppedFolderLength.store(
                                  folder ? static_cast<int32_t>(dropped.size()) + 1 : 0);
                              for (const char* row : {"a.wav", "sub/b.wav", "sub/c.WAV"}) {
                                  AddResultsRow(folder ? row : "x.wav", 10);
                              }
                              body(dialog);
                          });
    }

    std::string root;
};

TEST_F(PlayPreviewTest, TheSelectedRowOfAFolderDropIsPlayed) {
    WithDropWindow(root, true, [&](DialogWindow* dialog) {
        ASSERT_TRUE(SelectHeadlessListRows(dialog, ControlResultsList, {1}));
        PlayPreview(PreviewWav);
        EXPECT_TRUE(SamplesOf(previewSound) == WavSamples(Path("sub/b.wav")));
        EXPECT_EQ(VoicePosition(previewVoiceId), 0);

        PlayPreview(PreviewOgg);
        EXPECT_TRUE(SamplesOf(previewSound) == OggSamples(Path("sub/b.ogg")));
        EXPECT_EQ(VoicePosition(previewVoiceId), 0);

        // The extension of the last component goes, whatever its letter case.
        ASSERT_TRUE(SelectHeadlessListRows(dialog, ControlResultsList, {2}));
        PlayPreview(PreviewOgg);
        EXPECT_TRUE(SamplesOf(previewSound) == OggSamples(Path("sub/c.ogg")));
    });
}

TEST_F(PlayPreviewTest, ASingleDroppedFileIsPlayedWhateverRowIsSelected) {
    WithDropWindow(Path("a.wav"), false, [&](DialogWindow* dialog) {
        ASSERT_TRUE(SelectHeadlessListRows(dialog, ControlResultsList, {2}));
        PlayPreview(PreviewWav);
        EXPECT_TRUE(SamplesOf(previewSound) == WavSamples(Path("a.wav")));
        EXPECT_GE(VoicePosition(previewVoiceId), 0);
    });
}

TEST_F(PlayPreviewTest, WithoutASelectionThePreviewGoesOn) {
    WithDropWindow(root, true, [&](DialogWindow* dialog) {
        ASSERT_TRUE(SelectHeadlessListRows(dialog, ControlResultsList, {0}));
        PlayPreview(PreviewWav);
        const int32_t playing = previewVoiceId;
        ASSERT_TRUE(SelectHeadlessListRows(dialog, ControlResultsList, {}));
        PlayPreview(PreviewOgg);
        EXPECT_EQ(previewVoiceId, playing);
        EXPECT_EQ(VoicePosition(playing), 0);
        EXPECT_TRUE(SamplesOf(previewSound) == WavSamples(Path("a.wav")));
        EXPECT_EQ(GetHeadlessDialogState(dialog).cursor, CursorShape::Arrow);
    });
}

TEST_F(PlayPreviewTest, AMissingOggStopsThePreviewAndPlaysNothing) {
    WithDropWindow(root, true, [&](DialogWindow* dialog) {
        ASSERT_TRUE(SelectHeadlessListRows(dialog, ControlResultsList, {0}));
        PlayPreview(PreviewWav);
        const int32_t playing = previewVoiceId;
        ASSERT_GE(VoicePosition(playing), 0);
        PlayPreview(PreviewOgg);  // a.ogg was never made
        EXPECT_EQ(VoicePosition(playing), -1);
        EXPECT_EQ(previewSound.data, nullptr);
        for (int slot = 0; slot < voiceMixer.voiceCount; ++slot) {
            EXPECT_EQ(voiceMixer.voices[slot].inUse, 0) << slot;
        }
    });
}

TEST_F(PlayPreviewTest, PlayingAgainRestartsFromTheFirstFrame) {
    WithDropWindow(root, true, [&](DialogWindow* dialog) {
        ASSERT_TRUE(SelectHeadlessListRows(dialog, ControlResultsList, {1}));
        PlayPreview(PreviewWav);
        const int32_t first = previewVoiceId;
        std::vector<uint8_t> region(4 * 1000, 0);
        MixIntoBuffer(region.data(), static_cast<uint32_t>(region.size()));
        EXPECT_EQ(VoicePosition(first), 1000);

        PlayPreview(PreviewWav);
        EXPECT_NE(previewVoiceId, first);
        EXPECT_EQ(VoicePosition(first), -1);
        EXPECT_EQ(VoicePosition(previewVoiceId), 0);
        std::fill(region.begin(), region.end(), 0);
        MixIntoBuffer(region.data(), 4);
        Bytes expected = WavSamples(Path("sub/b.wav"));
        EXPECT_EQ(std::memcmp(region.data(), expected.data(), 4), 0) << "frame 0 again";
    });
}

TEST_F(PlayPreviewTest, TheWaitCursorShowsWhileLoading) {
    WithDropWindow(root, true, [&](DialogWindow* dialog) {
        ASSERT_TRUE(SelectHeadlessListRows(dialog, ControlResultsList, {1}));
        std::mutex seenMutex;
        std::vector<CursorShape> seen;
        SetHeadlessDialogObserver(dialog, [&](DialogWindow* window, const HeadlessChange& change) {
            if (change.operation == HeadlessOperation::Cursor) {
                std::lock_guard<std::mutex> lock(seenMutex);
                seen.push_back(GetHeadlessDialogState(window).cursor);
            }
        });
        PlayPreview(PreviewWav);
        SetHeadlessDialogObserver(dialog, {});
        std::lock_guard<std::mutex> lock(seenMutex);
        EXPECT_EQ(seen, (std::vector<CursorShape>{CursorShape::Wait, CursorShape::Arrow}));
    });
}

}  // namespace
