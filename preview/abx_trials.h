// The blind test: in each trial X is secretly A or B, the listener says which, and the score
// is judged against guessing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What X is in each of count trials (SideA or SideB). Drawn from the system's random source,
// or, when seeded, from a fixed sequence that the same seed always repeats. False when the
// system's source cannot be read.
bool DrawAbxSides(int32_t count, bool seeded, uint64_t seed, std::vector<int32_t>& sides);

// The chance of at least correct right answers out of trials by guessing alone: the one-sided
// binomial tail with p = 1/2.
double GuessProbability(int32_t correct, int32_t trials);

// Three significant digits, without an exponent: 0.0384, 0.0000153, 0.598, 1.00.
std::string ProbabilityText(double probability);
