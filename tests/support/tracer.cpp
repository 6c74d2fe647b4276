// SPDX-License-Identifier: MIT

#include "support/tracer.hpp"

#include "support/files.hpp"

std::vector<std::string> Strace(const std::vector<std::string>& options, const std::string& log) {
  const std::string strace = FindOnPath("strace");
  if (strace.empty()) {
    return {};
  }
  std::vector<std::string> wrapper = {strace, "-qq", "-e", "signal=none"};
  wrapper.insert(wrapper.end(), options.begin(), options.end());
  // LeakSanitizer, where the program is built with it, cannot work under a
  // tracer; the other tests check for leaks.
  wrapper.insert(wrapper.end(), {"-E", "ASAN_OPTIONS=detect_leaks=0", "-o", log});
  return wrapper;
}
