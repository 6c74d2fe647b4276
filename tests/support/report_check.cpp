// SPDX-License-Identifier: MIT

#include "support/report_check.hpp"

#include <algorithm>
#include <numeric>

#include "app/array_report.hpp"
#include "support/reference_encoding.hpp"

namespace {

// Checks captured output against a whole array report and works out what such output implies.
// ParseReport splits the text at CR LF, reads the listing line by line, then rebuilds the report
// line from the values just read and compares the two, so the listing decides what the last line
// must say. IsWholeReport and ExpectValidReport turn its outcome into gtest results.
// ExpectedWriteSizes goes the other way, from a parsed report to the sizes of the writes that
// carry it.
bool StartsWith(const std::string& text, const std::string& prefix) {
  // A text shorter than the prefix needs no check of its own: compare clamps the length and finds
  // the two unequal.
  return text.compare(0, prefix.size(), prefix) == 0;
}

// What a report holds, in the numbers its reader knows: fifty elements at
// positions 1 to 50, each a value from 0 to 49, and the four Russian texts
// of 36, 30, 14 and 72 bytes, each line ended by CR LF.
constexpr int Positions = 50;
constexpr int LargestValue = 49;
constexpr std::size_t HeaderBytes = 36;  // "Элементы массива из случайных чисел:"
constexpr std::size_t MaximumLabelBytes = 30;  // "Максимальный элемент массива: "
constexpr std::size_t PositionLabelBytes = 14;  // " его индекс - "
constexpr std::size_t SeveralMaximaBytes = 72;  // "генератор случайных чисел дал ..."
constexpr std::size_t LineBreakBytes = 2;  // CR LF

// The value a plain decimal from 0 to 49 says (no sign, no leading zero), or
// -1 when it is not one.
int ValueFromZeroToFortyNine(const std::string& number) {
  // The digit test refuses signs and spaces that std::stoi would accept, and the limit of two
  // digits keeps stoi from throwing. "7" passes, "07" does not.
  if (number.empty() || number.size() > 2 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      (number.size() == 2 && number[0] == '0')) {
    return -1;
  }
  const int value = std::stoi(number);
  // Two digits can still say 50 to 99: "73" gives -1.
  return value <= LargestValue ? value : -1;
}

// The value listed on a line for `position`, or -1 when the line is not one.
int ListedValue(const std::string& line, int position) {
  // The closing "]=" belongs to the prefix, so position 1 does not match "Massiv[12]=5".
  const std::string prefix = "Massiv[" + std::to_string(position) + "]=";
  if (!StartsWith(line, prefix)) {
    return -1;
  }
  return ValueFromZeroToFortyNine(line.substr(prefix.size()));
}

ReportOrReason NotAReport(const std::string& reason, const std::string& out) {
  return {std::nullopt, reason + " in " + testing::PrintToString(out)};
}

}  // namespace

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string::npos;
       end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  // Added even when empty, so the result has at least one element: "a\r\n" gives "a" and "", and
  // an empty text gives "".
  lines.push_back(text.substr(start));
  return lines;
}

ListedMaximum MaximumOf(const std::vector<int>& values) {
  // `values` must not be empty, as the end iterator would be dereferenced here.
  const int largest = *std::max_element(values.begin(), values.end());
  const auto first = std::find(values.begin(), values.end(), largest);
  const bool unique = std::count(values.begin(), values.end(), largest) == 1;
  // {3, 9, 4} gives value 9 at position 2; {9, 3, 9} gives value 9 and SeveralMaxima.
  return {largest, unique ? static_cast<int>(first - values.begin()) + 1 : SeveralMaxima};
}

std::string ExpectedReportLine(const std::vector<int>& values) {
  const ListedMaximum maximum = MaximumOf(values);
  std::string line = Cp866("Максимальный элемент массива: ") + std::to_string(maximum.value);
  line += maximum.position != SeveralMaxima
              ? Cp866(" его индекс - ") + std::to_string(maximum.position)
              : Cp866("генератор случайных чисел дал несколько максимальных элементов в массиве");
  return line;
}

ReportOrReason ParseReport(const std::string& out) {
  const std::vector<std::string> lines = SplitCrLf(out);
  // A CR LF after the report line would add an empty 53rd piece and fail here. The check also
  // keeps the indexing below in range.
  if (lines.size() != Positions + 2) {
    return NotAReport(std::to_string(lines.size()) +
                          " lines, not a header, 50 listing lines and an open report line",
                      out);
  }
  if (lines.front() != Cp866("Элементы массива из случайных чисел:")) {
    return NotAReport("no header", out);
  }
  ParsedReport report;
  for (int position = 1; position <= Positions; ++position) {
    // The header is lines[0], so a position is also its line's index; lines[51] is the report
    // line.
    const std::string& line = lines[static_cast<std::size_t>(position)];
    report.values.push_back(ListedValue(line, position));
    if (report.values.back() < 0) {
      return NotAReport("not Massiv[" + std::to_string(position) +
                            "]= and a plain decimal from 0 to 49: " + testing::PrintToString(line),
                        out);
    }
  }
  report.report_line = lines.back();
  // The whole line is compared, so a report line still arriving, with "1" so far of "12", is
  // refused too.
  if (report.report_line != ExpectedReportLine(report.values)) {
    return NotAReport("a report line that is not the listing's", out);
  }
  report.maximum = MaximumOf(report.values);
  return {report, {}};
}

testing::AssertionResult IsWholeReport(const std::string& out) {
  const ReportOrReason parsed = ParseReport(out);
  if (!parsed.report) {
    return testing::AssertionFailure() << parsed.reason;
  }
  return testing::AssertionSuccess();
}

std::vector<int> ExpectValidReport(const std::string& out) {
  const ReportOrReason parsed = ParseReport(out);
  // EXPECT_TRUE records a failure and carries on, so the return below must also handle a missing
  // report.
  EXPECT_TRUE(parsed.report) << parsed.reason;
  return parsed.report ? parsed.report->values : std::vector<int>{};
}

std::vector<std::size_t> ExpectedWriteSizes(const ParsedReport& report, bool on_terminal) {
  // Parentheses matter: 36 elements of 1, where braces would make the two elements 36 and 1.
  std::vector<std::size_t> sizes(HeaderBytes, 1);
  // Starts with the line break that ends the header, a statement of its own.
  std::vector<std::size_t> listing{LineBreakBytes};
  for (std::size_t position = 1; position <= report.values.size(); ++position) {
    const std::string line =
        "Massiv[" + std::to_string(position) + "]=" + std::to_string(report.values[position - 1]);
    // "Massiv[7]=5" is 11 bytes, 13 with its line break.
    listing.push_back(line.size() + LineBreakBytes);
  }
  if (on_terminal) {
    sizes.insert(sizes.end(), listing.begin(), listing.end());
  } else {
    // The size_t zero makes the sum a size_t too. Fifty one-digit values give 2 + 9 * 13 + 41 * 14
    // = 693.
    sizes.push_back(std::accumulate(listing.begin(), listing.end(), std::size_t{0}));
  }
  sizes.insert(sizes.end(), MaximumLabelBytes, 1);
  sizes.push_back(std::to_string(report.maximum.value).size());
  if (report.maximum.position == SeveralMaxima) {
    sizes.insert(sizes.end(), SeveralMaximaBytes, 1);
  } else {
    sizes.insert(sizes.end(), PositionLabelBytes, 1);
    sizes.push_back(std::to_string(report.maximum.position).size());
  }
  return sizes;
}
