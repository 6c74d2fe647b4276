// SPDX-License-Identifier: MIT

#pragma once

#include <array>
#include <cstdint>

inline constexpr int ElementCount = 50;

// Values are drawn from 0 to ValueLimit - 1.
inline constexpr std::int32_t ValueLimit = 50;

// Position p, from 1 to ElementCount, is stored at index p - 1.
using ElementArray = std::array<std::int32_t, ElementCount>;

extern ElementArray Elements;

// MaxIndex holds the 1-based position of the largest value (its index in an
// ElementArray is one less), or SeveralMaxima when that value stands at more
// than one position.
struct Maximum {
  std::int32_t MaxValue;
  std::int32_t MaxIndex;
};

inline constexpr std::int32_t SeveralMaxima = -1;

// Seeds a generator from ClockSeed and fills Elements with uniform draws.
void FillArray();

// Fills Elements with the draws that `seed` gives: one seed, one array.
void FillArrayFrom(std::uint64_t seed);

// What a run's seed is made of. The wall clock alone can tick as slowly as
// every 15.6 ms (older Windows): two runs started within one tick differ in
// the steady clock, finer than that, and, where even that is as coarse, in
// their process ids.
struct SeedSources {
  std::uint64_t WallNanoseconds;
  std::uint64_t SteadyNanoseconds;
  std::uint64_t ProcessId;
};

SeedSources ReadSeedSources();

// Any change to any one source gives another seed.
std::uint64_t SeedFrom(const SeedSources& sources);

// SeedFrom(ReadSeedSources()): a seed that differs from run to run.
std::uint64_t ClockSeed();

Maximum FindMaximum(const ElementArray& elements);

// Writes the header, the listing and the report line. The report line is left
// open, without a line break, for the wait that follows.
void WriteArrayReport(const ElementArray& elements);
