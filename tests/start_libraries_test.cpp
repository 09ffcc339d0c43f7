// What the programs load at start. A conversion by velmorandquist-cli, --help and --version need
// the Vorbis libraries and the C and C++ runtimes only: SDL2 and the dozens of libraries it
// brings (X11, Wayland, PulseAudio, ALSA, codecs) would cost more than a short file's encoding,
// at every call of a script that converts one file a call. SDL2 comes only with the sound output,
// libsoxr (and the OpenMP runtime it brings) only with the listening modes' resampler.

#include "tests/support/cli_program.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The file names of the libraries the loader maps for program before it runs, its
// dependencies' dependencies among them, as ldd lists them.
std::vector<std::string> StartLibraries(const std::string& program) {
    const fixture::ProgramRun run = fixture::RunCapturing({"/usr/bin/ldd", program});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        if (words >> first) {
            names.push_back(first.substr(first.rfind('/') + 1));
        }
    }
    return names;
}

bool StartsWithOneOf(const std::string& name, const std::vector<std::string>& prefixes) {
    for (const std::string& prefix : prefixes) {
        if (name.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

TEST(StartLibraries, TheTerminalFrontEndStartsWithTheVorbisLibrariesAndTheRuntimesOnly) {
    const std::vector<std::string> allowed = {
        "linux-vdso.so.", "ld-linux", "libc.so.", "libm.so.", "libstdc++.so.", "libgcc_s.so.",
        "libvorbis.so.", "libvorbisenc.so.", "libvorbisfile.so.", "libogg.so.",
        // The sanitizers' runtimes, in the builds that have them.
        "libasan.so.", "libubsan.so.", "libtsan.so."};
    const std::vector<std::string> names = StartLibraries(fixture::BuiltCliPath());
    ASSERT_GE(names.size(), 4u);
    for (const std::string& name : names) {
        EXPECT_TRUE(StartsWithOneOf(name, allowed)) << "velmorandquist-cli loads " << name;
    }
}

// The window loads SDL2 when it opens its sound output, during its own start, so linking it
// would gain nothing there; not linking it keeps it from every --help and --version. Neither
// program links the resampler, which only the listening modes use.
TEST(StartLibraries, NeitherProgramLinksTheSoundLibraries) {
    // Not libgomp: Qt brings it to the window (through libb2) whatever we do.
    const std::vector<std::string> sound = {"libSDL2", "libpulse", "libasound", "libpipewire",
                                            "libsoxr"};
    for (const std::string& program : {fixture::BuiltCliPath(),
                                       fixture::BuiltProgramFolder() + "/velmorandquist"}) {
        SCOPED_TRACE(program);
        if (program != fixture::BuiltCliPath() && !std::filesystem::exists(program)) {
            continue;  // the ThreadSanitizer build leaves out what links Qt
        }
        for (const std::string& name : StartLibraries(program)) {
            EXPECT_FALSE(StartsWithOneOf(name, sound)) << name;
        }
    }
}

// What the program loads on its own once it runs: only a listening mode loads anything, and
// that is SDL2.
TEST(StartLibraries, OnlyTheSoundOutputLoadsALibraryAtRunTime) {
    const std::string root = fixture::MakeTempFolder();
    ASSERT_FALSE(root.empty());
    ASSERT_TRUE(fixture::WriteFileBytes(root + "/a.wav", fixture::MakeSmallWav(2, 16, 44100)));
    const std::string cli = fixture::BuiltCliPath();
    struct Case {
        std::vector<std::string> arguments;
        bool loadsSdl;
    };
    const Case cases[] = {
        {{cli, "--version"}, false},
        {{cli, "--help"}, false},
        {{cli, "-Q", root + "/a.wav"}, false},
        {{cli, "-Q", "--jobs", "4", root + "/a.wav"}, false},
        {{cli, "--play", "wav", root + "/a.wav"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        const fixture::ProgramRun run = fixture::RunCapturing(
            c.arguments, {"LD_DEBUG=files", "SDL_AUDIODRIVER=disk",
                          "SDL_DISKAUDIOFILE=" + root + "/played.raw"});
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> loaded;
        std::istringstream lines(run.err);
        for (std::string line; std::getline(lines, line);) {
            const size_t file = line.find("file=");
            if (file != std::string::npos && line.find("dynamically loaded by") != std::string::npos) {
                loaded.push_back(line.substr(file + 5, line.find(' ', file) - file - 5));
            }
        }
        const std::vector<std::string> expected =
            c.loadsSdl ? std::vector<std::string>{"libSDL2-2.0.so.0"} : std::vector<std::string>{};
        EXPECT_EQ(loaded, expected);
    }
    fixture::RemoveFolder(root);
}

}  // namespace
