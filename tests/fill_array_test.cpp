// SPDX-License-Identifier: MIT

#include "app/array_report.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

// On fixed seeds, so that the draws are the same on every run: the test fails
// when the draws change, never by chance. A fill is fifty values, each from 0
// to 49.
TEST(FillArrayFrom, DrawsEveryValueFromZeroToFortyNineAndNothingElse) {
  constexpr std::uint64_t Fills = 400;  // 20,000 draws, 400 of each value on average
  constexpr std::size_t Values = 50;    // 0 to 49
  std::array<int, Values> counts{};
  ASSERT_EQ(Elements.size(), 50U);
  for (std::uint64_t seed = 1; seed <= Fills; ++seed) {
    FillArrayFrom(seed);
    for (const std::int32_t value : Elements) {
      ASSERT_GE(value, 0);
      ASSERT_LE(value, 49);
      ++counts.at(static_cast<std::size_t>(value));
    }
  }
  // Chi-square with 49 degrees of freedom: a fair generator exceeds 100 about
  // once in 40,000 seeds' worth of draws, a skewed or narrowed one at once.
  const double expected = 20'000.0 / 50;
  double chi_square = 0;
  for (std::size_t value = 0; value < Values; ++value) {
    const double difference = counts.at(value) - expected;
    EXPECT_GT(counts.at(value), 0) << "value " << value << " never drawn";
    chi_square += difference * difference / expected;
  }
  EXPECT_LT(chi_square, 100.0);
}

TEST(FillArrayFrom, OneSeedGivesOneArray) {
  FillArrayFrom(7);
  const ElementArray first = Elements;
  FillArrayFrom(8);
  const ElementArray other = Elements;
  FillArrayFrom(7);
  EXPECT_EQ(Elements, first);
  EXPECT_NE(other, first);
}

// The sources as a later run reads them: the steady clock has moved on, as it
// always has between the starts of two processes.
SeedSources ReadLater(const SeedSources& earlier) {
  for (int attempt = 0; attempt < 10'000'000; ++attempt) {
    const SeedSources later = ReadSeedSources();
    if (later.SteadyNanoseconds != earlier.SteadyNanoseconds) {
      return later;
    }
  }
  ADD_FAILURE() << "the steady clock never moved";
  return earlier;
}

// Two runs in quick succession, within one tick of the wall clock (15.6 ms on
// older Windows): the wall clock reads the same for both, so their seeds
// differ only by what the steady clock and the process id add.
TEST(ClockSeed, DiffersBetweenRunsStartedWithinOneTickOfTheWallClock) {
  const SeedSources first = ReadSeedSources();
  SeedSources second = ReadLater(first);
  second.WallNanoseconds = first.WallNanoseconds;
  second.ProcessId = first.ProcessId;
  EXPECT_NE(SeedFrom(second), SeedFrom(first)) << "a later steady clock, the same process id";

  second.SteadyNanoseconds = first.SteadyNanoseconds;
  second.ProcessId = first.ProcessId + 1;
  EXPECT_NE(SeedFrom(second), SeedFrom(first))
      << "a steady clock as coarse as the wall clock, another process";
}

// A tick of the coarsest wall clock the program meets: every 15.6 ms on
// older Windows.
#ifdef _WIN32
constexpr std::chrono::milliseconds OneTick(16);
#else
constexpr std::chrono::milliseconds OneTick(1);
#endif

// Runs started a millisecond apart, or one tick of a coarse wall clock, read
// other times from both clocks: a clock read in whole seconds would give all
// the runs started within one second the same time.
TEST(ReadSeedSources, BothClocksMoveBetweenReadingsATickApart) {
  const SeedSources first = ReadSeedSources();
  std::this_thread::sleep_for(OneTick);
  const SeedSources second = ReadSeedSources();
  EXPECT_NE(second.WallNanoseconds, first.WallNanoseconds) << "the wall clock stood still";
  EXPECT_NE(second.SteadyNanoseconds, first.SteadyNanoseconds) << "the steady clock stood still";
}

}  // namespace
