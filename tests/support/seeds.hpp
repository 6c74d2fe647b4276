// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <string>

// The two forms of the report line.
enum class ReportForm {
  NamesAPosition,  // the largest value stands at one position, which is named
  SeveralLargest,  // it stands at several: the line says so instead
};

// The first seed, counting from 0, whose array gives the report in `form`,
// found with the program's own FillArrayFrom and FindMaximum, so that it
// holds whatever the generator draws.
std::uint64_t SeedGiving(ReportForm form);

// The form of a report line, as the program wrote it.
ReportForm FormOf(int listed_position);

// The arguments of array_report_seeded for an array that gives `form`.
std::string SeedArgumentGiving(ReportForm form);
