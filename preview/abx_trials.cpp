#include "preview/abx_trials.h"

#include "preview/ab_switch.h"

#include <sys/random.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace {

// splitmix64: a small generator whose sequence is fixed by its seed on every machine.
uint64_t NextSeeded(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

bool SystemRandomBytes(uint8_t* bytes, size_t count) {
    size_t got = 0;
    while (got < count) {
        const ssize_t n = getrandom(bytes + got, count - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool DrawAbxSides(int32_t count, bool seeded, uint64_t seed, std::vector<int32_t>& sides) {
    sides.assign(count > 0 ? static_cast<size_t>(count) : 0, SideA);
    if (!seeded) {
        std::vector<uint8_t> bytes(sides.size());
        if (!SystemRandomBytes(bytes.data(), bytes.size())) {
            return false;
        }
        for (size_t i = 0; i < sides.size(); ++i) {
            sides[i] = (bytes[i] & 1) != 0 ? SideB : SideA;
        }
        return true;
    }
    uint64_t state = seed;
    for (int32_t& side : sides) {
        side = (NextSeeded(state) >> 63) != 0 ? SideB : SideA;
    }
    return true;
}

double GuessProbability(int32_t correct, int32_t trials) {
    if (trials <= 0 || correct <= 0) {
        return 1.0;
    }
    if (correct > trials) {
        return 0.0;
    }
    // C(n, k) / 2^n summed in logarithms, so that many trials neither overflow nor underflow
    // one term at a time.
    double sum = 0.0;
    for (int32_t k = correct; k <= trials; ++k) {
        const double logTerm = std::lgamma(trials + 1.0) - std::lgamma(k + 1.0) -
                               std::lgamma(trials - k + 1.0) - trials * std::log(2.0);
        sum += std::exp(logTerm);
    }
    return sum > 1.0 ? 1.0 : sum;
}

std::string ProbabilityText(double probability) {
    int decimals = 2;
    if (probability > 0.0 && probability < 1.0) {
        // Three significant digits after the leading zeros; never more than a double holds.
        decimals = 2 - static_cast<int>(std::floor(std::log10(probability)));
        decimals = decimals > 17 ? 17 : decimals;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, probability);
    return text;
}
