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

// A seed that differs from run to run: the wall clock, mixed with a steady
// clock finer than the wall clock's tick (15.6 ms on older Windows) and the
// process id, so that two runs started within one tick still differ.
std::uint64_t ClockSeed();

Maximum FindMaximum(const ElementArray& elements);

// Writes the header, the listing and the report line. The report line is left
// open, without a line break, for the wait that follows.
void WriteArrayReport(const ElementArray& elements);
