// SPDX-License-Identifier: MIT

// array-report with the seed given on its command line in place of the
// clock's: the same run, but a test chooses the array, and with it the
// report form, instead of waiting for the clock to give it one.
//
//     array_report_seeded SEED
//
// SEED is a decimal number below 2^64, digits only: a seed that does not
// fit, or any other text, is refused rather than read as some other seed.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "app/array_report.hpp"
#include "console/console.hpp"

int main(int argc, char** argv) {
  std::uint64_t seed = 0;
  const char* const text = argc == 2 ? argv[1] : "";
  const char* const end = text + std::strlen(text);
  const auto [parsed_end, error] = std::from_chars(text, end, seed);
  if (argc != 2 || error != std::errc{} || parsed_end != end) {
    std::fputs("usage: array_report_seeded SEED (a decimal number below 2^64)\n", stderr);
    return 2;
  }
  PrepareConsole();
  FillArrayFrom(seed);
  WriteArrayReport(Elements);
  DiscardInputLine();
  return 0;
}
