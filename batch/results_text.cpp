#include "batch/results_text.h"

#include <string>

namespace {

// Fraction digits of a read-back size beyond these are dropped: the products in FormatRatio
// then stay inside 128 bits for any Ogg size, and no size we show has more than two.
constexpr int MaxFractionDigits = 16;

// An unsigned 128-bit integer, for exact sizes and ratios of any 64-bit byte count on every
// compiler, 32-bit ones among them.
struct Wide {
    uint64_t high = 0;
    uint64_t low = 0;
};

constexpr uint64_t LowHalf = 0xFFFFFFFFu;

Wide WideOf(uint64_t value) { return {0, value}; }

bool IsZero(Wide value) { return value.high == 0 && value.low == 0; }

bool IsBelow(Wide a, Wide b) { return a.high != b.high ? a.high < b.high : a.low < b.low; }

Wide Add(Wide a, uint64_t b) {
    Wide sum{a.high, a.low + b};
    sum.high += sum.low < a.low ? 1 : 0;
    return sum;
}

Wide Subtract(Wide a, Wide b) {
    Wide difference{a.high - b.high, a.low - b.low};
    difference.high -= a.low < b.low ? 1 : 0;
    return difference;
}

Wide Multiply(Wide a, uint32_t factor) {
    const uint64_t lowPart = (a.low & LowHalf) * factor;
    const uint64_t highPart = (a.low >> 32) * factor;
    Wide product{a.high * factor + (highPart >> 32), lowPart};
    const uint64_t shifted = highPart << 32;
    product.low += shifted;
    product.high += product.low < shifted ? 1 : 0;
    return product;
}

// numerator = quotient * divisor + remainder, bit by bit; divisor is far below 2^127 here.
void Divide(Wide numerator, Wide divisor, Wide& quotient, Wide& remainder) {
    quotient = {};
    remainder = {};
    for (int bit = 127; bit >= 0; --bit) {
        const uint64_t next =
            bit >= 64 ? (numerator.high >> (bit - 64)) & 1 : (numerator.low >> bit) & 1;
        remainder = {(remainder.high << 1) | (remainder.low >> 63), (remainder.low << 1) | next};
        if (!IsBelow(remainder, divisor)) {
            remainder = Subtract(remainder, divisor);
            if (bit >= 64) {
                quotient.high |= uint64_t{1} << (bit - 64);
            } else {
                quotient.low |= uint64_t{1} << bit;
            }
        }
    }
}

// value / 10, the remainder in digit.
Wide DivideByTen(Wide value, int& digit) {
    Wide quotient{value.high / 10, 0};
    uint64_t rest = value.high % 10;
    const uint64_t upper = (rest << 32) | (value.low >> 32);
    rest = upper % 10;
    const uint64_t lower = (rest << 32) | (value.low & LowHalf);
    quotient.low = ((upper / 10) << 32) | (lower / 10);
    digit = static_cast<int>(lower % 10);
    return quotient;
}

// numerator / denominator, a count of units of the last decimal, rounded to the nearest unit
// with an exact half going up (away from zero for a negative value), then written with that
// many decimals. printf cannot be used: glibc rounds a tie to even, and a decimal tie is
// seldom exact in a double anyway.
std::string FormatRounded(bool negative, Wide numerator, Wide denominator, int decimals) {
    Wide units;
    Wide remainder;
    Divide(numerator, denominator, units, remainder);
    if (!IsBelow(Multiply(remainder, 2), denominator)) {
        units = Add(units, 1);
    }
    std::string fractionDigits(static_cast<size_t>(decimals), '0');
    for (int i = decimals - 1; i >= 0; --i) {
        int digit = 0;
        units = DivideByTen(units, digit);
        fractionDigits[static_cast<size_t>(i)] = static_cast<char>('0' + digit);
    }
    std::string digits;
    do {
        int digit = 0;
        units = DivideByTen(units, digit);
        digits.insert(digits.begin(), static_cast<char>('0' + digit));
    } while (!IsZero(units));
    std::string text = negative ? "-" + digits : digits;
    if (decimals > 0) {
        text += '.';
        text += fractionDigits;
    }
    return text;
}

// A byte count in KiB with two decimals.
std::string FormatKibibytes(bool negative, uint64_t bytes) {
    return FormatRounded(negative, Multiply(WideOf(bytes), 100), WideOf(1024), 2);
}

std::string FormatKibibytes(int64_t bytes) {
    const bool negative = bytes < 0;
    // Negated in unsigned arithmetic, where the most negative value has a magnitude too.
    return FormatKibibytes(
        negative, negative ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes));
}

// A decimal number as the cell shows it: the value is digits / 10^scale, exactly.
struct DecimalText {
    bool negative = false;
    Wide digits;
    int scale = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

DecimalText ParseDecimalText(std::string_view text) {
    DecimalText number;
    size_t p = 0;
    auto at = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };
    while (at(p) == ' ' || at(p) == '\t' || at(p) == '\n' || at(p) == '\v' || at(p) == '\f' ||
           at(p) == '\r') {
        ++p;
    }
    if (at(p) == '+' || at(p) == '-') {
        number.negative = at(p) == '-';
        ++p;
    }
    for (; IsDigit(at(p)); ++p) {
        number.digits = Add(Multiply(number.digits, 10), static_cast<uint64_t>(at(p) - '0'));
    }
    if (at(p) == '.') {
        for (++p; IsDigit(at(p)) && number.scale < MaxFractionDigits; ++p) {
            number.digits = Add(Multiply(number.digits, 10), static_cast<uint64_t>(at(p) - '0'));
            ++number.scale;
        }
    }
    return number;
}

// The Ogg size as a percentage of the WAV size as shown, with one decimal. Both inputs are
// exact (a byte count and a decimal text), so the ratio is computed as a fraction of integers
// and a true half is recognised and goes up:
//   tenths = oggBytes / 1024 / (digits / 10^scale) * 100 * 10
//          = oggBytes * 1000 * 10^scale / (1024 * digits).
// With fewer than 2^63 Ogg bytes and at most 16 fraction digits the numerator stays below
// 2^63 * 10^19, and with at most 20 characters read back the denominator below 10^20 * 1024:
// both well inside 128 bits.
std::string FormatRatio(int64_t oggBytes, const DecimalText& wavKibibytes) {
    if (IsZero(wavKibibytes.digits)) {
        // What the division by a shown size of zero prints; no real WAV file is that small.
        return wavKibibytes.negative ? "-inf" : "inf";
    }
    Wide numerator = Multiply(WideOf(static_cast<uint64_t>(oggBytes)), 1000);
    for (int i = 0; i < wavKibibytes.scale; ++i) {
        numerator = Multiply(numerator, 10);
    }
    return FormatRounded(wavKibibytes.negative, numerator, Multiply(wavKibibytes.digits, 1024), 1);
}

}  // namespace

std::string FormatResultsWavSize(uint64_t wavBytes) { return FormatKibibytes(false, wavBytes); }

std::string FormatResultsSize(int64_t oggBytes) { return FormatKibibytes(oggBytes); }

std::string FormatResultsRatio(int64_t oggBytes, uint64_t wavBytes) {
    return FormatRatio(oggBytes, ParseDecimalText(FormatKibibytes(false, wavBytes)));
}

std::string FormatResultsRatioOfShown(int64_t oggBytes, std::string_view wavShown) {
    return FormatRatio(oggBytes, ParseDecimalText(wavShown));
}

std::string FormatResultsOutcome(int64_t oggResult) {
    if (oggResult == OggResultError) {
        return "error";
    }
    if (oggResult == OggResultSkip) {
        return "skip";
    }
    return FormatKibibytes(oggResult);
}
