// Playing through the real SDL2 output: the terminal player run as a user runs it, on SDL's
// disk driver, which writes every byte the device plays to a file in real time.

#include "app/drop_window.h"
#include "batch/ogg_encoder.h"
#include "batch/wav_reader.h"
#include "platform/headless/headless_dialog.h"
#include "platform/sdl/sdl_sound.h"
#include "app/play_command.h"
#include "preview/sound_stream.h"
#include "preview/voice_mixer.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "tests/support/cli_program.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using fixture::Bytes;

// The samples as the ring holds them: 16-bit stereo, clamped at ±32766 by the mixer.
Bytes Clamped16(const Bytes& samples) {
    Bytes out(samples.size());
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, &samples[i], 2);
        v = static_cast<int16_t>(std::clamp<int>(v, -32766, 32766));
        std::memcpy(&out[i], &v, 2);
    }
    return out;
}

// What lies between the silence before and after: comparing it with a sound shows that the
// sound was played whole, in order, with nothing but silence around it.
Bytes BetweenSilence(const Bytes& played) {
    auto nonZero = [](uint8_t b) { return b != 0; };
    auto first = std::find_if(played.begin(), played.end(), nonZero);
    auto last = std::find_if(played.rbegin(), played.rend(), nonZero).base();
    return first < last ? Bytes(first, last) : Bytes();
}

class SdlPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fixture::MakeTempFolder();
        ASSERT_FALSE(root.empty());
        cli = fixture::BuiltCliPath();
        ASSERT_TRUE(std::filesystem::exists(cli)) << "build velmorandquist-cli first";
    }
    void TearDown() override { fixture::RemoveFolder(root); }

    std::string Path(const std::string& name) const { return root + "/" + name; }

    // Runs the player on SDL's disk driver (or the driver given); returns the exit status.
    int Play(const std::string& kind, const std::string& source,
             const char* driver = "disk") const {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("SDL_AUDIODRIVER", driver, 1);
            setenv("SDL_DISKAUDIOFILE", Path("played.raw").c_str(), 1);
            execl(cli.c_str(), cli.c_str(), "--play", kind.c_str(), source.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
            return -1;
        }
        return WEXITSTATUS(status);
    }

    Bytes Played() const { return fixture::ReadFileBytes(Path("played.raw")); }

    std::string root;
    std::string cli;
};

TEST_F(SdlPlaybackTest, AWavAndItsOggAreHeardFrameForFrame) {
    // A quarter second of loud noise, its first and last frames far from silence.
    Bytes samples = fixture::MakeNoise(11025, 2, 16, 7);
    for (size_t at : {size_t{0}, samples.size() - 4}) {
        const uint8_t loud[4] = {0xFF, 0x7F, 0x00, 0x80};  // 32767, -32768
        std::memcpy(&samples[at], loud, 4);
    }
    ASSERT_TRUE(fixture::WriteFileBytes(Path("noise.wav"),
                                        fixture::MakeWavFile(2, 44100, 16, samples)));
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Play("wav", Path("noise.wav")), 0);
    auto took = std::chrono::steady_clock::now() - started;
    Bytes played = Played();
    EXPECT_TRUE(BetweenSilence(played) == Clamped16(samples));
    // Returned only once the sound was heard: the device wrote all of it, in real time.
    EXPECT_GE(took, std::chrono::milliseconds(250));

    PcmSound sound;
    ASSERT_TRUE(ReadWavFile(Path("noise.wav"), sound));
    std::atomic<bool> stop{false};
    std::atomic<int32_t> percent{0};
    ASSERT_TRUE(EncodeOggVorbis(Path("noise.ogg"), sound, 0.5f, stop, percent));
    ReleasePcmSound(sound);
    ASSERT_EQ(fixture::RunProgram({"oggdec", "-Q", "-R", "-o", Path("decoded.raw"), Path("noise.ogg")}),
              0);
    ASSERT_EQ(Play("ogg", Path("noise.wav")), 0);
    Bytes expected = BetweenSilence(Clamped16(fixture::ReadFileBytes(Path("decoded.raw"))));
    ASSERT_GT(expected.size(), 40000u);
    EXPECT_TRUE(BetweenSilence(Played()) == expected);
}

TEST_F(SdlPlaybackTest, An8BitMonoSourceIsConvertedOnTheWay) {
    // 22050 Hz: every frame twice; (u - 128) × 256 on both sides, clamped by the mixer.
    Bytes samples = fixture::MakeNoise(2205, 1, 8, 3);
    samples.front() = 0;
    samples.back() = 255;
    ASSERT_TRUE(fixture::WriteFileBytes(Path("mono.wav"),
                                        fixture::MakeWavFile(1, 22050, 8, samples)));
    ASSERT_EQ(Play("wav", Path("mono.wav")), 0);
    Bytes expected;
    for (uint8_t u : samples) {
        int16_t v = static_cast<int16_t>(std::clamp((u - 128) * 256, -32766, 32766));
        for (int copy = 0; copy < 4; ++copy) {
            expected.insert(expected.end(), reinterpret_cast<uint8_t*>(&v),
                            reinterpret_cast<uint8_t*>(&v) + 2);
        }
    }
    EXPECT_TRUE(BetweenSilence(Played()) == BetweenSilence(expected));
}

TEST_F(SdlPlaybackTest, ExitStatusSaysWhatWentWrong) {
    ASSERT_TRUE(fixture::WriteFileBytes(Path("a.wav"), fixture::MakeSmallWav(2, 16, 44100)));
    ASSERT_TRUE(fixture::WriteFileBytes(Path("notes.wav"), fixture::TextBytes("not a sound")));
    struct Case {
        const char* kind;
        std::string source;
        const char* driver;
        int status;
    };
    const Case cases[] = {
        {"wav", Path("missing.wav"), "disk", 1},
        {"wav", Path("notes.wav"), "disk", 1},
        {"ogg", Path("a.wav"), "disk", 1},  // never converted: no a.ogg
        {"wav", Path("a.wav"), "nosuchdriver", 3},
        {"flac", Path("a.wav"), "disk", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " " + c.kind + " " + c.driver);
        EXPECT_EQ(Play(c.kind, c.source, c.driver), c.status);
    }
}

// The window's own Play buttons, on the headless dialog backend but the real sound output.
TEST_F(SdlPlaybackTest, TheWindowsPlayButtonsAreHeardThroughTheRealOutput) {
    const std::string snd = Path("snd");
    ASSERT_EQ(mkdir(snd.c_str(), 0755), 0);
    Bytes samples = fixture::MakeNoise(8820, 2, 16, 11);
    ASSERT_TRUE(fixture::WriteFileBytes(snd + "/a.wav", fixture::MakeWavFile(2, 44100, 16, samples)));
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", Path("played.raw").c_str(), 1);

    // Presses a Play button and waits until the sound has left the ring and a half more.
    auto playToTheEnd = [](DialogWindow* window, int button) {
        ASSERT_TRUE(InjectHeadlessCommand(window, button));
        const int32_t voice = OpenDropWindow()->preview.voiceId;
        ASSERT_GE(voice, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (VoicePosition(voice) >= 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const uint64_t ended = soundStream.halvesPassed.load();
        while (soundStream.halvesPassed.load() < ended + 3 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    std::thread user([&] {
        DialogWindow* window = WaitForHeadlessDialog(DropDialogName);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(soundStream.streamRunning.load()) << "the output did not start";
        EXPECT_TRUE(InjectHeadlessDrop(window, {snd}));
        EXPECT_TRUE(WaitForHeadlessState(window, [](const HeadlessDialogState& state) {
            // "Config" is enabled last of all when a job ends.
            const HeadlessControl* config = FindHeadlessControl(state, ControlConfig);
            return state.dropsAccepted && config != nullptr && config->enabled;
        }));
        EXPECT_TRUE(SelectHeadlessListRows(window, ControlResultsList, {0}));
        playToTheEnd(window, ControlPlayWav);
        playToTheEnd(window, ControlPlayOgg);
        InjectHeadlessCommand(window, CommandCancel);
    });
    AppInstance instance;
    instance.dialogBackend = &HeadlessDialogBackend();
    instance.soundBackend = &SdlSoundBackend();
    instance.executableFolder = Path("bin");
    ASSERT_EQ(mkdir(instance.executableFolder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((instance.executableFolder + "/data").c_str(), 0755), 0);  // portable
    EXPECT_EQ(RunDropWindow(instance), 1);
    user.join();

    ASSERT_EQ(fixture::RunProgram({"oggdec", "-Q", "-R", "-o", Path("decoded.raw"), snd + "/a.ogg"}),
              0);
    const Bytes wav = Clamped16(samples);
    const Bytes ogg = BetweenSilence(Clamped16(fixture::ReadFileBytes(Path("decoded.raw"))));
    // Silence, the WAV, silence, the Ogg, silence: nothing else was heard.
    const Bytes played = Played();
    auto silent = [](auto from, auto to) {
        return std::all_of(from, to, [](uint8_t b) { return b == 0; });
    };
    auto wavAt = std::search(played.begin(), played.end(), wav.begin(), wav.end());
    ASSERT_NE(wavAt, played.end()) << "the WAV was not heard whole";
    auto oggAt = std::search(wavAt + static_cast<long>(wav.size()), played.end(), ogg.begin(),
                             ogg.end());
    ASSERT_NE(oggAt, played.end()) << "the Ogg was not heard whole after it";
    EXPECT_TRUE(silent(played.begin(), wavAt));
    EXPECT_TRUE(silent(wavAt + static_cast<long>(wav.size()), oggAt));
    EXPECT_TRUE(silent(oggAt + static_cast<long>(ogg.size()), played.end()));
}

// However the output fails to open, the user reads one line with the reason, in SDL's words or
// the loader's, and nothing from the libraries underneath; the status is 3.
TEST_F(SdlPlaybackTest, AnOutputThatCannotOpenSaysWhyInOneLine) {
    ASSERT_TRUE(fixture::WriteFileBytes(Path("a.wav"), fixture::MakeSmallWav(2, 16, 44100)));
    // ALSA with no PCM defined at all fails as on a machine without a card, whatever this one
    // has, and prints its own lines for every step unless they are kept off.
    ASSERT_TRUE(fixture::WriteFileBytes(Path("empty.conf"), {}));
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The preloaded library comes before the sanitizer's runtime, which then asks to be first.
    const std::string asanOptions =
        std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        const char* reason;
    };
    const Case cases[] = {
        {"no SDL2 installed",
         {"SDL_AUDIODRIVER=disk", std::string("LD_PRELOAD=") + VQ_SDL_MISSING_PRELOAD,
          asanOptions},
         "cannot load libSDL2-2.0.so.0: "},
        {"a driver SDL does not have", {"SDL_AUDIODRIVER=nosuchdriver"},
         "Audio target 'nosuchdriver' not available"},
        {"ALSA without a device",
         {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + Path("empty.conf")},
         "ALSA: "},
    };
    const std::string start = "velmorandquist-cli: the sound output could not start: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> environment = c.environment;
        environment.push_back("SDL_DISKAUDIOFILE=" + Path("played.raw"));
        const fixture::ProgramRun run =
            fixture::RunCapturing({cli, "--play", "wav", Path("a.wav")}, environment);
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.err.compare(0, start.size(), start), 0) << run.err;
        EXPECT_NE(run.err.find(c.reason, start.size()), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST(SdlSoundOutput, ADriverThatCannotOpenFailsTheStart) {
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    EXPECT_FALSE(StartSoundStream(SdlSoundBackend(), nullptr, 2, 44100, 16, 4410, 4));
    // SDL's own reason, for the user.
    EXPECT_NE(soundStream.startFailure.find("nosuchdriver"), std::string::npos)
        << soundStream.startFailure;
    EXPECT_FALSE(ShutdownSoundStream());
    ReleaseVoiceMixer();
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
