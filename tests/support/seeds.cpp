// SPDX-License-Identifier: MIT

#include "support/seeds.hpp"

#include <stdexcept>

#include "app/array_report.hpp"

std::uint64_t SeedGiving(ReportForm form) {
  // Either form comes up within a few draws; the bound only stops a broken
  // generator from looping for ever.
  for (std::uint64_t seed = 0; seed < 10'000; ++seed) {
    FillArrayFrom(seed);
    const bool several = FindMaximum(Elements).MaxIndex == SeveralMaxima;
    if (several == (form == ReportForm::SeveralLargest)) {
      return seed;
    }
  }
  throw std::runtime_error("no seed below 10000 gives this report form");
}

ReportForm FormOf(int listed_position) {
  return listed_position == SeveralMaxima ? ReportForm::SeveralLargest : ReportForm::NamesAPosition;
}

std::string SeedArgumentGiving(ReportForm form) { return std::to_string(SeedGiving(form)); }
