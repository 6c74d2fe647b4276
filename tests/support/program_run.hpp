// SPDX-License-Identifier: MIT

#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/case_name.hpp"
#include "support/process_runner.hpp"
#include "support/report_check.hpp"

// What the rows that run the built program as a process share: the program
// tests and the timed rows, which run in a test program of their own.

#define SKIP_IF_UNSUPPORTED(request)                       \
  do {                                                     \
    const std::string reason = UnsupportedReason(request); \
    if (!reason.empty()) {                                 \
      GTEST_SKIP() << reason;                              \
    }                                                      \
  } while (false)

#ifdef _WIN32
#define POSIX_OR_WINDOWS(posix, windows) (windows)
#else
#define POSIX_OR_WINDOWS(posix, windows) (posix)
#endif

// The end of the line on standard error, which keeps the platform's text
// mode.
#ifdef _WIN32
inline constexpr char ErrorLineEnd[] = "\r\n";
#else
inline constexpr char ErrorLineEnd[] = "\n";
#endif

// A run that ended by itself with status 0, nothing on standard error and
// a whole report on standard output.
inline testing::AssertionResult RanNormally(const RunResult& result) {
  if (result.timed_out) {
    return testing::AssertionFailure() << "still running at its time limit";
  }
  if (!result.exited || result.exit_status != 0 || !result.err.empty()) {
    return testing::AssertionFailure()
           << "exit status " << result.exit_status << ", signal " << result.signal
           << ", standard error " << testing::PrintToString(result.err);
  }
  return IsWholeReport(result.out);
}

// The cases below are shown by name where GoogleTest prints a parameter.
using case_name::PrintTo;

struct InputCase {
  const char* name;
  ChildInput input;
  std::uint64_t line_length;  // bytes of the line before its CR LF
  // The input handed over in non-blocking mode, as a caller may leave a
  // description it shares, with its line coming late: reads say "not yet"
  // until then.
  bool nonblocking = false;
  // A failure that strace injects into the program's probes of its input
  // (`SYSCALL:error=ERRNO`), as a seccomp filter or an old kernel answers.
  const char* injected = nullptr;
};

// Where the program waits, for its line on an input or for the reader of
// a full output.
struct WaitCase {
  const char* name;
  ChildInput input;
  bool nonblocking_input = false;
  OutputKind output = OutputKind::File;
};

// The program kept waiting for `wait`, then given its line (on a File at
// once, where it waits for its output); a datagram socket's line is one
// packet.
inline RunRequest WaitingRequest(const WaitCase& c, std::chrono::milliseconds wait) {
  RunRequest request;
  request.input = c.input;
  request.nonblocking_input = c.nonblocking_input;
  request.output = c.output;
  if (c.input == ChildInput::DatagramSocket) {
    request.input_packets = {"\n"};
  } else {
    request.input_text = "\n";
  }
  if (c.output == OutputKind::File) {
    request.input_delay = wait;
  } else {
    request.output_delay = wait;
  }
  request.time_limit = wait + std::chrono::seconds(20);
  return request;
}

// The waits whose cost the program tests count in calls where strace can
// watch, and the timed tests measure in processor time where it cannot.
inline const std::vector<WaitCase>& CostedWaits() {
  static const std::vector<WaitCase> waits = {
      {"EmptyPipe", ChildInput::Pipe},
      {"EmptySocket", ChildInput::Socket},
      // On Windows a named pipe in PIPE_NOWAIT mode.
      {"EmptyNonBlockingPipe", ChildInput::Pipe, true},
      {"KeyTerminalReturningAtOnce", ChildInput::KeyTerminalReturningAtOnce},
      {"FullNonBlockingOutput", ChildInput::File, false, OutputKind::NonBlockingPipe}};
  return waits;
}
