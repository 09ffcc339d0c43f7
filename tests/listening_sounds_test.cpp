// Loading the two sounds of a listening session: any rate brought to 44.1 kHz band-limited,
// the level of each, and the time offset between them.

#include "batch/ogg_encoder.h"
#include "batch/wav_reader.h"
#include "preview/listening_sounds.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using fixture::Bytes;

const double pi = std::acos(-1.0);

Bytes Tone(uint32_t frames, uint32_t rate, int channels, int bits, double hertz, double level) {
    Bytes samples;
    for (uint32_t i = 0; i < frames; ++i) {
        const double value = level * std::sin(2 * pi * hertz * i / rate);
        for (int c = 0; c < channels; ++c) {
            if (bits == 8) {
                samples.push_back(static_cast<uint8_t>(std::lround(128 + 127 * value)));
            } else {
                fixture::AppendU16(samples, static_cast<uint16_t>(static_cast<int16_t>(
                                                std::lround(32767 * value))));
            }
        }
    }
    return samples;
}

int16_t Left(const PcmSound& sound, size_t frame) {
    int16_t value;
    std::memcpy(&value, sound.data + 4 * frame, 2);
    return value;
}

// What is left of the left channel over count frames from start once the tone at hertz is
// fitted away, in dB of full scale: every other component together.
double ResidualDb(const PcmSound& sound, size_t start, size_t count, double hertz) {
    double c = 0;
    double s = 0;
    for (size_t i = 0; i < count; ++i) {
        c += Left(sound, start + i) * std::cos(2 * pi * hertz * i / 44100.0);
        s += Left(sound, start + i) * std::sin(2 * pi * hertz * i / 44100.0);
    }
    c = 2 * c / count;
    s = 2 * s / count;
    double residual = 0;
    for (size_t i = 0; i < count; ++i) {
        const double e = Left(sound, start + i) - c * std::cos(2 * pi * hertz * i / 44100.0) -
                         s * std::sin(2 * pi * hertz * i / 44100.0);
        residual += e * e;
    }
    return 20 * std::log10(std::sqrt(residual / count) / 32768.0);
}

class ListeningSoundsTest : public ::testing::Test {
protected:
    void SetUp() override { root = fixture::MakeTempFolder(); }
    void TearDown() override {
        ReleasePcmSound(first);
        ReleasePcmSound(second);
        fixture::RemoveFolder(root);
    }
    std::string Write(const std::string& name, int channels, uint32_t rate, int bits,
                      const Bytes& samples) {
        const std::string path = root + "/" + name;
        EXPECT_TRUE(fixture::WriteFileBytes(path, fixture::MakeWavFile(channels, rate, bits, samples)));
        return path;
    }
    std::string root;
    PcmSound first;
    PcmSound second;
};

// Every rate arrives at 44.1 kHz, as long as it was, and with nothing beside the tone above
// -90 dBFS: no images of the source's band, no tones of dropped or repeated samples. (8-bit
// sources are judged against their own quantisation, which is far above that.)
TEST_F(ListeningSoundsTest, AnyRateArrivesBandLimitedAtTheVoiceRate) {
    struct Case {
        uint32_t rate;
        int channels;
        int bits;
        double hertz;
        double limitDb;
    };
    const Case cases[] = {
        {48000, 2, 16, 5000, -90}, {8000, 1, 16, 1000, -90}, {22050, 2, 16, 3000, -90},
        {96000, 2, 16, 15000, -90}, {44100, 1, 16, 441, -90}, {11025, 1, 8, 1000, -45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz");
        const std::string path =
            Write("tone.wav", c.channels, c.rate, c.bits, Tone(c.rate, c.rate, c.channels, c.bits, c.hertz, 0.5));
        std::string reason;
        ASSERT_TRUE(LoadListeningSound(path, first, reason)) << reason;
        EXPECT_EQ(first.samplesPerSec, 44100u);
        EXPECT_EQ(first.channels, 2);
        EXPECT_EQ(first.bitsPerSample, 16);
        EXPECT_EQ(first.frameCount, 44100u);
        // Half a second from 0.25 s on: whole periods of every tone.
        EXPECT_LT(ResidualDb(first, 11025, 22050, c.hertz), c.limitDb);
        ReleasePcmSound(first);
    }
}

TEST_F(ListeningSoundsTest, TheLevelOfEachSound) {
    std::string reason;
    ASSERT_TRUE(LoadListeningSound(Write("full.wav", 2, 44100, 16, Tone(44100, 44100, 2, 16, 441, 1.0)),
                                   first, reason));
    // A full-scale sine is 3 dB under full scale in RMS.
    EXPECT_NEAR(SoundRmsDb(first), -3.01, 0.01);
    ASSERT_TRUE(LoadListeningSound(Write("silent.wav", 2, 44100, 16, Bytes(44100 * 4, 0)), second,
                                   reason));
    EXPECT_EQ(SoundRmsDb(second), -1000.0);
}

// Offsets in both directions are found; the same sound, a periodic sound a period on, its Ogg
// file and silence are taken as aligned.
TEST_F(ListeningSoundsTest, TheTimeOffsetBetweenTwoSounds) {
    const Bytes noise = fixture::MakeNoise(2 * 44100, 2, 16, 3);
    // Later by frames, or earlier for a negative count; what comes in is silence.
    auto shifted = [&](const Bytes& samples, int32_t frames) {
        Bytes moved(samples.size(), 0);
        const int64_t count = static_cast<int64_t>(samples.size() / 4);
        for (int64_t i = 0; i < count; ++i) {
            const int64_t from = i - frames;
            if (from >= 0 && from < count) {
                std::memcpy(moved.data() + 4 * i, samples.data() + 4 * from, 4);
            }
        }
        return moved;
    };
    const Bytes tone = Tone(2 * 44100, 44100, 2, 16, 441, 0.5);
    struct Case {
        const char* name;
        Bytes a;
        Bytes b;
        int32_t lag;
    };
    const Case cases[] = {
        {"same", noise, noise, 0},
        {"B later", noise, shifted(noise, 300), 300},
        {"B earlier", noise, shifted(noise, -1234), -1234},
        {"one frame", noise, shifted(noise, 1), 1},
        {"a tone a period on", tone, shifted(tone, 100), 0},
        {"silence", Bytes(noise.size(), 0), noise, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        ASSERT_TRUE(LoadListeningSound(Write("a.wav", 2, 44100, 16, c.a), first, reason));
        ASSERT_TRUE(LoadListeningSound(Write("b.wav", 2, 44100, 16, c.b), second, reason));
        EXPECT_EQ(FindTimeOffset(first, second), c.lag);
        ReleasePcmSound(first);
        ReleasePcmSound(second);
    }

    // A WAV file and the Ogg file made from it are aligned, noise or a steady tone; the Ogg
    // file loads by its content, whatever its name.
    for (const Bytes* samples : {&noise, &tone}) {
        const std::string wav = Write("music.wav", 2, 44100, 16, *samples);
        PcmSound source;
        ASSERT_TRUE(ReadWavFile(wav, source));
        std::atomic<bool> stop{false};
        std::atomic<int32_t> percent{0};
        ASSERT_TRUE(EncodeOggVorbis(root + "/music.data", source, 0.3f, stop, percent));
        ReleasePcmSound(source);
        std::string reason;
        ASSERT_TRUE(LoadListeningSound(wav, first, reason));
        ASSERT_TRUE(LoadListeningSound(root + "/music.data", second, reason)) << reason;
        EXPECT_EQ(second.frameCount, first.frameCount);
        EXPECT_EQ(FindTimeOffset(first, second), 0);
        ReleasePcmSound(first);
        ReleasePcmSound(second);
    }
}

}  // namespace
