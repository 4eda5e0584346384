// Floating-point comparison of the class library.
#pragma once
#include "Layer.Platform.h"

#include "System.h"

// Tolerances used when no epsilon is given: a relative resolution with this floor.
constexpr float SingleResolution = 1e-4f;
constexpr double DoubleResolution = 1e-12;

// True when A and B differ by at most AEpsilon; an epsilon of 0 takes the default tolerance,
// the larger of the resolution and the resolution times the smaller magnitude of the two.
VYR_API bool SameValue(float A, float B, float AEpsilon = 0);
VYR_API bool SameValue(double A, double B, double AEpsilon = 0);

// AValue rounded to a power of ten: ADigit -2 keeps two decimals, 3 rounds to thousands. A value
// half-way between two results goes to the even one (banker's rounding); what binary doubles
// cannot hold exactly (1.005 is 1.00499...) rounds as stored.
VYR_API double RoundTo(double AValue, int32_t ADigit);

// The process-wide pseudo-random sequence (a linear congruential generator); any thread may draw
// from it. Random(ARange) is in [0, ARange) (0 for a range of 0 or less), Random() in [0, 1).
VYR_API int32_t Random(int32_t ARange);
VYR_API double Random();
// Seeds the sequence from the clock.
VYR_API void Randomize();
