// SPDX-License-Identifier: MIT

#pragma once

#include <string>
#include <vector>

// The lines of a text split at CR LF; the last is what follows the last CR LF.
std::vector<std::string> SplitCrLf(const std::string& text);

// The largest listed value, and its 1-based position or 0 when it stands at
// more than one.
struct ListedMaximum {
  int value;
  int position;
};
ListedMaximum MaximumOf(const std::vector<int>& values);

// The report line that a listing of these values must end with.
std::string ExpectedReportLine(const std::vector<int>& values);

// Checks a whole report: its layout, every listed value, and that the last
// line reports what the listing shows. Returns the listed values.
std::vector<int> ExpectValidReport(const std::string& out);

// Whether `out` is a whole report, for tests that wait for one to arrive.
bool IsWholeReport(const std::string& out);
