// SPDX-License-Identifier: MIT

// The failure line, the same on every platform. A file of its own, so that a
// test can link the shared layer (console.cpp) with a failure that it records
// instead of one that ends the process.

#include <cstdio>
#include <cstdlib>

#include "console/coverage_profile.hpp"
#include "console/platform.hpp"

void FailConsole(const char* operation, const char* reason) {
  std::fprintf(stderr, "array-report: %s: %s\n", operation, reason);
  WriteCoverageProfile();
  // Leave at once: a normal exit would only flush stdio's streams, which the
  // program does not use for its console.
  std::_Exit(1);
}
