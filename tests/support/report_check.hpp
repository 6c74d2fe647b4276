// SPDX-License-Identifier: MIT

#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// The lines of a text split at CR LF; the last is what follows the last CR LF.
std::vector<std::string> SplitCrLf(const std::string& text);

// The largest listed value and its 1-based position, or SeveralMaxima (-1)
// when it stands at more than one: the program's own convention for
// Maximum::MaxIndex.
struct ListedMaximum {
  int value;
  int position;
};
ListedMaximum MaximumOf(const std::vector<int>& values);

// The report line that a listing of these values must end with.
std::string ExpectedReportLine(const std::vector<int>& values);

// What a whole report says: the 50 listed values, their maximum and the
// report line, which is checked against them.
struct ParsedReport {
  std::vector<int> values;
  ListedMaximum maximum;
  std::string report_line;
};

// The report `out` holds, or why it is not a whole one: its layout, the
// header, every listing line, and the report line that the listing calls for.
struct ReportOrReason {
  std::optional<ParsedReport> report;
  std::string reason;  // empty when `report` holds one
};
ReportOrReason ParseReport(const std::string& out);

// Whether `out` is a whole report; when it is not, the failure says why. Also
// a condition for tests that wait for one to arrive.
testing::AssertionResult IsWholeReport(const std::string& out);

// Expects a whole report and returns its listed values (none if it is not).
std::vector<int> ExpectValidReport(const std::string& out);

// The sizes of the writes a report must arrive in. Always: each byte of a
// Russian text on its own. On a terminal or console: every write statement
// (a listing line, a line break, a number) whole as it is made. Elsewhere:
// what the statements between two Russian texts wrote, in one write.
std::vector<std::size_t> ExpectedWriteSizes(const ParsedReport& report, bool on_terminal);
