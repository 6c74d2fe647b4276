// SPDX-License-Identifier: MIT

#include "app/array_report.hpp"
#include "console/console.hpp"

// Arguments are ignored: the program has no options.
int main() {
  PrepareConsole();
  FillArray();
  WriteArrayReport(Elements);
  DiscardInputLine();
  return 0;
}
