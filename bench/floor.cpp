// SPDX-License-Identifier: MIT

/*
 * The floor for a run of array-report: a static C program that writes a
 * report of the same size in one write(2) and reads one line. Whatever
 * array-report costs above this is its own.
 *
 * Built with SINGLE_BYTE_WRITES=N, it first writes N bytes one write(2) at a
 * time, as array-report must for the Russian texts (138 bytes when the largest
 * value occurs several times, 80 otherwise): the floor under those writes.
 */
#include <string.h>
#include <unistd.h>

#ifndef SINGLE_BYTE_WRITES
#define SINGLE_BYTE_WRITES 0
#endif

enum { ReportSize = 840 }; /* a report is 800 to 880 bytes */

int main(void) {
  static char report[ReportSize];
  memset(report, 'x', sizeof report);
  size_t written = 0;
  for (; written < SINGLE_BYTE_WRITES; ++written) {
    if (write(STDOUT_FILENO, report + written, 1) != 1) {
      return 1;
    }
  }
  const size_t rest = sizeof report - written;
  if (write(STDOUT_FILENO, report + written, rest) != (ssize_t)rest) {
    return 1;
  }
  char line[4096];
  ssize_t count;
  while ((count = read(STDIN_FILENO, line, sizeof line)) > 0) {
    if (memchr(line, '\n', (size_t)count) != NULL) {
      break;
    }
  }
  return count < 0;
}
