// SPDX-License-Identifier: MIT

// array-report with the seed given on its command line in place of the
// clock's: the same run, but a test chooses the array, and with it the
// report form, instead of waiting for the clock to give it one.
//
//     array_report_seeded SEED

#include <cstdio>
#include <cstdlib>

#include "app/array_report.hpp"
#include "console/console.hpp"

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long long seed = argc == 2 ? std::strtoull(argv[1], &end, 10) : 0;
  if (argc != 2 || end == argv[1] || *end != '\0') {
    std::fputs("usage: array_report_seeded SEED\n", stderr);
    return 2;
  }
  PrepareConsole();
  FillArrayFrom(seed);
  WriteArrayReport(Elements);
  DiscardInputLine();
  return 0;
}
