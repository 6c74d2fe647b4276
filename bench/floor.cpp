// SPDX-License-Identifier: MIT

// The floor for a run of array-report: a static program, C in all but the
// header it takes the Russian texts' lengths from, that writes a report of the
// same size in one write(2) and reads one line. Whatever array-report costs
// above this is its own.
//
// Built with BYTEWISE_POSITION or BYTEWISE_SEVERAL, it first writes one byte
// per write(2) for each byte of the Russian texts of the report form that
// names the position, or of the one with several maxima, as array-report
// must: the floor under those writes, one for each form.

#include <string.h>
#include <unistd.h>

#include "app/messages.hpp"

#if defined(BYTEWISE_POSITION)
constexpr size_t SingleByteWrites =
    sizeof HeaderText - 1 + sizeof MaximumLabel - 1 + sizeof PositionLabel - 1;
#elif defined(BYTEWISE_SEVERAL)
constexpr size_t SingleByteWrites =
    sizeof HeaderText - 1 + sizeof MaximumLabel - 1 + sizeof SeveralMaximaText - 1;
#else
constexpr size_t SingleByteWrites = 0;
#endif

enum { ReportSize = 840 }; /* a report is 800 to 880 bytes */

int main() {
  static char report[ReportSize];
  memset(report, 'x', sizeof report);
  size_t written = 0;
  for (; written < SingleByteWrites; ++written) {
    if (write(STDOUT_FILENO, report + written, 1) != 1) {
      return 1;
    }
  }
  const size_t rest = sizeof report - written;
  if (write(STDOUT_FILENO, report + written, rest) != static_cast<ssize_t>(rest)) {
    return 1;
  }
  char line[4096];
  ssize_t count;
  while ((count = read(STDIN_FILENO, line, sizeof line)) > 0) {
    if (memchr(line, '\n', static_cast<size_t>(count)) != nullptr) {
      break;
    }
  }
  return count < 0;
}
