// SPDX-License-Identifier: MIT

#include "support/report_check.hpp"

#include <algorithm>
#include <numeric>

#include "app/array_report.hpp"
#include "app/messages.hpp"
#include "support/reference_encoding.hpp"

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Leading zeros are refused, so "0" and "7" pass but "07" does not. With digits only and at most
// two of them, std::stoi in ListedValue can neither throw nor overflow.
bool IsPlainDecimalBelowFifty(const std::string& number) {
  return !number.empty() && number.size() <= 2 &&
         std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         (number.size() == 1 || number[0] != '0');
}

// The value listed on a line for `position`, or -1 when the line is not one.
int ListedValue(const std::string& line, int position) {
  // The position is part of the prefix, so a line that is missing, repeated or out of order fails
  // here.
  const std::string prefix = "Massiv[" + std::to_string(position) + "]=";
  if (!StartsWith(line, prefix)) {
    return -1;
  }
  const std::string number = line.substr(prefix.size());
  return IsPlainDecimalBelowFifty(number) ? std::stoi(number) : -1;
}

// PrintToString escapes line breaks and unprintable bytes, which keeps the CP866 output readable
// in a failure message.
ReportOrReason NotAReport(const std::string& reason, const std::string& out) {
  return {std::nullopt, reason + " in " + testing::PrintToString(out)};
}

// The bytes of a Russian text, each of which is written on its own.
template <std::size_t Size>
constexpr std::size_t Bytes(const char (&/*text*/)[Size]) {
  // The array's size counts the terminating null, which is not written.
  return Size - 1;
}

}  // namespace

// What follows the last break is kept even when empty, so n breaks give n + 1 lines: "a\r\n" gives
// "a" and "", and empty text gives one empty line. A lone \n does not split.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string::npos;
       end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// The values must not be empty, since the largest is dereferenced unchecked. Positions count from
// 1: {3, 9, 4} gives value 9 at position 2, while {3, 9, 9} gives 9 with SeveralMaxima.
ListedMaximum MaximumOf(const std::vector<int>& values) {
  const int largest = *std::max_element(values.begin(), values.end());
  const auto first = std::find(values.begin(), values.end(), largest);
  const bool unique = std::count(values.begin(), values.end(), largest) == 1;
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
  // The report line must stay open: a line break after it would add an empty last line and fail
  // this count. The check also keeps the indexing below in range.
  if (lines.size() != ElementCount + 2) {
    return NotAReport(std::to_string(lines.size()) +
                          " lines, not a header, 50 listing lines and an open report line",
                      out);
  }
  if (lines.front() != Cp866("Элементы массива из случайных чисел:")) {
    return NotAReport("no header", out);
  }
  ParsedReport report;
  // The header is lines[0], so a position from 1 is also the index of its line.
  for (int position = 1; position <= ElementCount; ++position) {
    const std::string& line = lines[static_cast<std::size_t>(position)];
    report.values.push_back(ListedValue(line, position));
    if (report.values.back() < 0) {
      return NotAReport("not Massiv[" + std::to_string(position) +
                            "]= and a plain decimal from 0 to 49: " + testing::PrintToString(line),
                        out);
    }
  }
  // The values are random, so the report line is checked against one rebuilt from the listing just
  // parsed.
  report.report_line = lines.back();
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

// A bad report is recorded as a non-fatal failure and gives an empty vector, so the caller goes on
// and must not index the result unchecked.
std::vector<int> ExpectValidReport(const std::string& out) {
  const ReportOrReason parsed = ParseReport(out);
  EXPECT_TRUE(parsed.report) << parsed.reason;
  return parsed.report ? parsed.report->values : std::vector<int>{};
}

// Lists the sizes of the writes in the order they are expected. Fixed texts go out a byte at a
// time, hence the runs of ones, while each number after the listing is one write.
std::vector<std::size_t> ExpectedWriteSizes(const ParsedReport& report, bool on_terminal) {
  std::vector<std::size_t> sizes(Bytes(HeaderText), 1);
  // The break that ends the header counts with the listing, not with the header's single bytes.
  std::vector<std::size_t> listing{Bytes(LineBreak)};
  for (std::size_t position = 1; position <= report.values.size(); ++position) {
    const std::string line =
        "Massiv[" + std::to_string(position) + "]=" + std::to_string(report.values[position - 1]);
    listing.push_back(line.size() + Bytes(LineBreak));
  }
  // For values 3, 9, 4 and a two-byte break, a terminal gets writes of 2, 13, 13 and 13 bytes; any
  // other output gets one of 41.
  if (on_terminal) {
    sizes.insert(sizes.end(), listing.begin(), listing.end());
  } else {
    sizes.push_back(std::accumulate(listing.begin(), listing.end(), std::size_t{0}));
  }
  sizes.insert(sizes.end(), Bytes(MaximumLabel), 1);
  sizes.push_back(std::to_string(report.maximum.value).size());
  if (report.maximum.position == SeveralMaxima) {
    sizes.insert(sizes.end(), Bytes(SeveralMaximaText), 1);
  } else {
    sizes.insert(sizes.end(), Bytes(PositionLabel), 1);
    sizes.push_back(std::to_string(report.maximum.position).size());
  }
  return sizes;
}
