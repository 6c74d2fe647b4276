// SPDX-License-Identifier: MIT

#include "app/array_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/console.hpp"
#include "support/case_name.hpp"
#include "support/reference_encoding.hpp"
#include "support/stdout_capture.hpp"

namespace {

using case_name::PrintTo;

using Placements = std::vector<std::pair<int, std::int32_t>>;

// The fifty elements, all `fill` but for the values placed at the given
// positions (1 to 50).
ElementArray ArrayWith(std::int32_t fill, const Placements& placed = {}) {
  ElementArray elements{};
  elements.fill(fill);
  for (const auto& [position, value] : placed) {
    // Positions count from 1 and the array from 0, so position 50 fills index 49. A position
    // outside 1 to 50 makes `at` throw, 0 included, since -1 turns into a huge index. If a
    // position is given twice, the later value stays.
    elements.at(static_cast<std::size_t>(position - 1)) = value;
  }
  return elements;
}

// `max_index` is a position counted from 1, or SeveralMaxima where the largest value stands more
// than once.
struct MaximumCase {
  const char* name;
  std::int32_t fill;
  Placements placed;
  std::int32_t max_value;
  std::int32_t max_index;
};

class FindMaximumTest : public testing::TestWithParam<MaximumCase> {};

TEST_P(FindMaximumTest, FindsTheLargestValueAndWhetherItIsUnique) {
  const MaximumCase& c = GetParam();
  const ElementArray elements = ArrayWith(c.fill, c.placed);
  // The rows place values at position 50 as an edge, which is the last element only while the size
  // is 50. A mismatch ends the test here.
  ASSERT_EQ(elements.size(), 50U);
  const Maximum maximum = FindMaximum(elements);
  EXPECT_EQ(maximum.MaxValue, c.max_value);
  EXPECT_EQ(maximum.MaxIndex, c.max_index);
}

// The rows put the maximum at both edges and repeat it at different distances. In
// TwiceAfterALowerCandidate, 9 at position 2 gives way to 40 at 20, and only the equal 40 at 41
// makes the result SeveralMaxima.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, FindMaximumTest,
    testing::Values(
        MaximumCase{"OnlyAtTheFirstPosition", 3, {{1, 49}}, 49, 1},
        MaximumCase{"OnlyAtTheLastPosition", 3, {{50, 49}}, 49, 50},
        MaximumCase{"OnceInTheMiddle", 7, {{12, 49}}, 49, 12},
        MaximumCase{"SmallerValuesAroundALargerOne", 0, {{2, 30}, {3, 31}, {40, 29}}, 31, 3},
        MaximumCase{"TwiceFirstAndLast", 5, {{1, 40}, {50, 40}}, 40, SeveralMaxima},
        MaximumCase{
            "TwiceAfterALowerCandidate", 5, {{2, 9}, {20, 40}, {41, 40}}, 40, SeveralMaxima},
        MaximumCase{"AgainBeforeAndAfterTheLargest",
                    0,
                    {{4, 45}, {10, 48}, {30, 48}, {49, 48}},
                    48,
                    SeveralMaxima},
        MaximumCase{"AllFiftyEqual", 17, {}, 17, SeveralMaxima},
        MaximumCase{"AllZero", 0, {}, 0, SeveralMaxima}),
    CaseName());

// The report for an array, with the last line given by the caller.
std::string ExpectedReport(const ElementArray& elements, const std::string& last_line) {
  std::string report = Cp866("Элементы массива из случайных чисел:") + "\r\n";
  for (int position = 1; position <= 50; ++position) {
    report += "Massiv[" + std::to_string(position) +
              "]=" + std::to_string(elements.at(static_cast<std::size_t>(position - 1))) + "\r\n";
  }
  // The last line gets no CR LF, so a report that ended in one would not compare equal.
  return report + last_line;
}

std::string ReportFor(const ElementArray& elements) {
  // The capture has to exist before the report is written, and Finish comes after it to hand over
  // the bytes.
  StdoutCapture capture;
  WriteArrayReport(elements);
  return capture.Finish();
}

TEST(WriteArrayReport, NamesThePositionOfAUniqueMaximum) {
  ElementArray elements{};
  // 7 and 50 share no factor, so the products modulo 50 give each of 0 to 49 once: position 7 gets
  // 49 and position 50 gets 0.
  for (int position = 1; position <= 50; ++position) {
    // 49 stands only at position 7; every other value is smaller.
    elements.at(static_cast<std::size_t>(position - 1)) = (position * 7) % 50;
  }
  EXPECT_EQ(ReportFor(elements),
            ExpectedReport(elements, Cp866("Максимальный элемент массива: ") + "49" +
                                         Cp866(" его индекс - ") + "7"));
}

TEST(WriteArrayReport, JoinsTheSeveralMaximaTextStraightOntoTheValue) {
  const ElementArray elements = ArrayWith(0, {{1, 12}, {7, 23}, {33, 23}, {50, 9}});
  EXPECT_EQ(ReportFor(elements),
            ExpectedReport(elements, Cp866("Максимальный элемент массива: ") + "23" +
                                         Cp866("генератор случайных чисел дал несколько "
                                               "максимальных элементов в массиве")));
}

TEST(WriteArrayReport, WritesNumbersWithoutPaddingAndLinesWithCrLf) {
  const std::string report = ReportFor(ArrayWith(0, {{9, 5}, {10, 10}}));
  // The line ends on both sides pin whole lines, and going from 9 to 10 would show any padding of
  // the shorter number.
  EXPECT_NE(report.find("\r\nMassiv[9]=5\r\nMassiv[10]=10\r\nMassiv[11]=0\r\n"), std::string::npos);
  std::size_t line_feeds = 0;
  for (std::size_t i = 0; i < report.size(); ++i) {
    if (report[i] == '\n') {
      ++line_feeds;
      EXPECT_TRUE(i > 0 && report[i - 1] == '\r') << "bare LF at byte " << i;
    }
  }
  // The heading and fifty elements make 51 line ends.
  EXPECT_EQ(line_feeds, 51U);
  EXPECT_NE(report.back(), '\n');
}

// A test that fails between writing and Finish leaves its bytes in the
// console's buffer; the next capture must not receive them.
TEST(StdoutCapture, HoldsOnlyWhatWasWrittenWhileItLasted) {
  {
    // Leaving the inner block destroys this capture without a call to Finish, before the next one
    // begins.
    const StdoutCapture abandoned;
    WriteBytes("left behind", 11);
  }
  StdoutCapture capture;
  WriteBytes("mine", 4);
  EXPECT_EQ(capture.Finish(), "mine");
}

}  // namespace
