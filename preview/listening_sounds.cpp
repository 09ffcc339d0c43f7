#include "preview/listening_sounds.h"

#include "batch/wav_reader.h"
#include "platform/file_system.h"
#include "preview/band_limited_rate.h"
#include "preview/ogg_loader.h"
#include "preview/pcm_conversion.h"
#include "preview/sample_bytes.h"
#include "preview/voice_mixer.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// About three seconds at the voice rate; a power of two for the transform.
constexpr size_t correlationFrames = size_t{1} << 17;
constexpr int32_t mostLag = 22050;

bool StartsWithOggS(const std::string& path) {
    FILE* file = OpenRegularFileForReading(path);
    if (file == nullptr) {
        return false;
    }
    char magic[4] = {};
    const bool ogg = std::fread(magic, 1, 4, file) == 4 && std::memcmp(magic, "OggS", 4) == 0;
    std::fclose(file);
    return ogg;
}

using Bins = std::vector<std::complex<double>>;

// In place, iterative radix 2; inverse without the division by the size.
void Transform(Bins& values, bool inverse) {
    const size_t n = values.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(values[i], values[j]);
        }
    }
    const double pi = std::acos(-1.0);
    for (size_t length = 2; length <= n; length <<= 1) {
        const double angle = (inverse ? 2 : -2) * pi / static_cast<double>(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t start = 0; start < n; start += length) {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> even = values[start + k];
                const std::complex<double> odd = values[start + k + length / 2] * w;
                values[start + k] = even + odd;
                values[start + k + length / 2] = even - odd;
                w *= step;
            }
        }
    }
}

// Left and right together, the first frames of a sound in the voice format.
std::vector<double> MonoFrames(const PcmSound& sound, size_t frames) {
    std::vector<double> mono(frames);
    for (size_t i = 0; i < frames; ++i) {
        mono[i] = LoadS16(sound.data + 4 * i) + LoadS16(sound.data + 4 * i + 2);
    }
    return mono;
}

// Sums of squares of the first i values, for the energy of every overlap.
std::vector<double> SquareSums(const std::vector<double>& values) {
    std::vector<double> sums(values.size() + 1, 0.0);
    for (size_t i = 0; i < values.size(); ++i) {
        sums[i + 1] = sums[i] + values[i] * values[i];
    }
    return sums;
}

}  // namespace

bool LoadListeningSound(const std::string& path, PcmSound& sound, std::string& reason) {
    sound.data = nullptr;
    if (StartsWithOggS(path)) {
        if (!LoadOggFile(path, sound, &reason)) {
            return false;
        }
    } else {
        WavReadFailure failure;
        if (!ReadWavFile(path, sound, &failure)) {
            reason = DescribeWavFailure(failure);
            return false;
        }
    }
    return BringToListeningFormat(sound, reason);
}

bool BringToListeningFormat(PcmSound& sound, std::string& reason) {
    // The rate stays: only channels and bits are widened here, exactly.
    if (!ConvertPcmSound(sound, 2, sound.samplesPerSec, 16)) {
        ReleasePcmSound(sound);
        reason = "too large to convert in the memory there is";
        return false;
    }
    if (sound.samplesPerSec == 0) {
        ReleasePcmSound(sound);
        reason = "a rate of 0 Hz";
        return false;
    }
    if (!ResampleBandLimited(sound, VoiceRate, reason)) {
        ReleasePcmSound(sound);
        return false;
    }
    return true;
}

double SoundRmsDb(const PcmSound& sound) {
    const size_t samples = static_cast<size_t>(sound.frameCount) * 2;
    double sum = 0.0;
    for (size_t i = 0; i < samples; ++i) {
        const double value = LoadS16(sound.data + 2 * i);
        sum += value * value;
    }
    if (samples == 0 || sum == 0.0) {
        return -1000.0;
    }
    return 20.0 * std::log10(std::sqrt(sum / static_cast<double>(samples)) / 32768.0);
}

int32_t FindTimeOffset(const PcmSound& a, const PcmSound& b) {
    size_t frames = a.frameCount < b.frameCount ? a.frameCount : b.frameCount;
    frames = frames < correlationFrames ? frames : correlationFrames;
    // A lag is only looked for within a quarter of what is correlated, so that every overlap
    // holds three quarters of it.
    const int32_t most =
        static_cast<int32_t>(frames / 4 < static_cast<size_t>(mostLag) ? frames / 4 : mostLag);
    if (most < 1) {
        return 0;
    }
    const std::vector<double> first = MonoFrames(a, frames);
    const std::vector<double> second = MonoFrames(b, frames);
    size_t size = 1;
    while (size < 2 * frames) {
        size <<= 1;
    }
    Bins x(size);
    Bins y(size);
    for (size_t i = 0; i < frames; ++i) {
        x[i] = first[i];
        y[i] = second[i];
    }
    Transform(x, false);
    Transform(y, false);
    for (size_t i = 0; i < size; ++i) {
        x[i] = std::conj(x[i]) * y[i];
    }
    Transform(x, true);
    // x[lag] now holds the sum of a[n] b[n + lag] (times size), negative lags from the end.
    const std::vector<double> firstSums = SquareSums(first);
    const std::vector<double> secondSums = SquareSums(second);
    auto correlation = [&](int32_t lag) {
        const size_t shift = static_cast<size_t>(lag < 0 ? -lag : lag);
        const size_t overlap = frames - shift;
        const double energyA = lag >= 0 ? firstSums[overlap] : firstSums[frames] - firstSums[shift];
        const double energyB =
            lag >= 0 ? secondSums[frames] - secondSums[shift] : secondSums[overlap];
        if (energyA <= 0.0 || energyB <= 0.0) {
            return 0.0;
        }
        const size_t at = lag >= 0 ? shift : size - shift;
        return x[at].real() / static_cast<double>(size) / std::sqrt(energyA * energyB);
    };
    const double atZero = correlation(0);
    int32_t best = 0;
    double bestValue = atZero;
    for (int32_t lag = -most; lag <= most; ++lag) {
        const double value = correlation(lag);
        if (value > bestValue) {
            best = lag;
            bestValue = value;
        }
    }
    // Another lag counts when it matches clearly better than none: by more than 0.02, and
    // leaving under a quarter of what no lag leaves unmatched. A periodic sound matches itself
    // a period on about as well as not at all, and must not be refused for it.
    if (best == 0 || bestValue < 0.5 || bestValue - atZero <= 0.02 ||
        4.0 * (1.0 - bestValue) >= 1.0 - atZero) {
        return 0;
    }
    return best;
}
