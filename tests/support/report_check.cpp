// SPDX-License-Identifier: MIT

#include "support/report_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/reference_encoding.hpp"

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool IsPlainDecimalBelowFifty(const std::string& number) {
  return !number.empty() && number.size() <= 2 &&
         std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         (number.size() == 1 || number[0] != '0');
}

// The value listed on a line for `position`, or -1 when the line is not one.
int ListedValue(const std::string& line, int position) {
  const std::string prefix = "Massiv[" + std::to_string(position) + "]=";
  if (!StartsWith(line, prefix)) {
    return -1;
  }
  const std::string number = line.substr(prefix.size());
  return IsPlainDecimalBelowFifty(number) ? std::stoi(number) : -1;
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
  lines.push_back(text.substr(start));
  return lines;
}

ListedMaximum MaximumOf(const std::vector<int>& values) {
  const int largest = *std::max_element(values.begin(), values.end());
  const auto first = std::find(values.begin(), values.end(), largest);
  const bool unique = std::count(values.begin(), values.end(), largest) == 1;
  return {largest, unique ? static_cast<int>(first - values.begin()) + 1 : 0};
}

std::string ExpectedReportLine(const std::vector<int>& values) {
  const ListedMaximum maximum = MaximumOf(values);
  std::string line = Cp866("Максимальный элемент массива: ") + std::to_string(maximum.value);
  line += maximum.position != 0
              ? Cp866(" его индекс - ") + std::to_string(maximum.position)
              : Cp866("генератор случайных чисел дал несколько максимальных элементов в массиве");
  return line;
}

std::vector<int> ExpectValidReport(const std::string& out) {
  const std::vector<std::string> lines = SplitCrLf(out);
  EXPECT_EQ(lines.size(), 52U) << "header, 50 listing lines and an open report line";
  if (lines.size() != 52) {
    return {};
  }
  for (const auto& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray CR or LF in: " << line;
  }
  EXPECT_EQ(lines[0], Cp866("Элементы массива из случайных чисел:"));

  std::vector<int> values;
  for (int position = 1; position <= 50; ++position) {
    const std::string& line = lines[static_cast<std::size_t>(position)];
    values.push_back(ListedValue(line, position));
    EXPECT_GE(values.back(), 0) << "not Massiv[" << position
                                << "]= and a plain decimal from 0 to 49: " << line;
  }
  EXPECT_EQ(lines[51], ExpectedReportLine(values));
  return values;
}

bool IsWholeReport(const std::string& out) {
  const std::vector<std::string> lines = SplitCrLf(out);
  if (lines.size() != 52) {
    return false;
  }
  std::vector<int> values;
  for (int position = 1; position <= 50; ++position) {
    values.push_back(ListedValue(lines[static_cast<std::size_t>(position)], position));
    if (values.back() < 0) {
      return false;
    }
  }
  return lines[51] == ExpectedReportLine(values);
}
