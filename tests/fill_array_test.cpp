// SPDX-License-Identifier: MIT

#include "app/array_report.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

namespace {

TEST(FillArray, DrawsEveryValueFromZeroToFortyNineAndNothingElse) {
  constexpr int Fills = 400;  // 20,000 draws
  std::array<int, ValueLimit> counts{};
  for (int fill = 0; fill < Fills; ++fill) {
    FillArray();
    for (const std::int32_t value : Elements) {
      ASSERT_GE(value, 0);
      ASSERT_LT(value, ValueLimit);
      ++counts.at(static_cast<std::size_t>(value));
    }
  }
  // Chi-square with 49 degrees of freedom; 100 is exceeded by a fair
  // generator about once in 40,000 runs, by a skewed or narrowed one at once.
  const double expected = Fills * ElementCount / static_cast<double>(ValueLimit);
  double chi_square = 0;
  for (int value = 0; value < ValueLimit; ++value) {
    const double difference = counts.at(static_cast<std::size_t>(value)) - expected;
    EXPECT_GT(counts.at(static_cast<std::size_t>(value)), 0) << "value " << value << " never drawn";
    chi_square += difference * difference / expected;
  }
  EXPECT_LT(chi_square, 100.0);
}

// The second fill starts once the clock reads later than it did after the
// first, however coarse its tick (Windows' can be 15.6 ms).
TEST(FillArray, FillsStartedAtDifferentMomentsDiffer) {
  FillArray();
  const ElementArray first = Elements;
  const auto after_first = std::chrono::system_clock::now();
  while (std::chrono::system_clock::now() <= after_first) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  FillArray();
  EXPECT_NE(first, Elements);
}

}  // namespace
