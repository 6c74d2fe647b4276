// SPDX-License-Identifier: MIT

#include "support/tracer.hpp"

#include "support/files.hpp"

// Builds the strace command line that goes before a program's own. InjectInto gets it from
// StraceInjecting, which adds its filters through Strace; the empty vector for a missing strace
// passes up unchanged, and InjectInto turns it into a skip reason.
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

std::vector<std::string> StraceInjecting(const std::string& injected, const std::string& log) {
  // "poll,ppoll:error=EPERM" gives "trace=poll,ppoll"; without a colon, the whole string is
  // traced.
  return Strace(
      {"-e", "trace=" + injected.substr(0, injected.find(':')), "-e", "inject=" + injected}, log);
}

bool InjectInto(RunRequest& request, const std::string& injected, const std::string& log,
                std::string& skip) {
#ifdef _WIN32
  skip = "strace, which injects the failure, watches Linux programs only";
  return false;
#endif
  request.wrapper = StraceInjecting(injected, log);
  if (request.wrapper.empty()) {
    skip = "strace, which injects the failure, is not on the PATH";
    return false;
  }
  // Asked once the wrapper is set, since it judges the request as it stands; an empty answer means
  // it can run.
  skip = UnsupportedReason(request);
  return skip.empty();
}
