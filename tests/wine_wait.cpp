// SPDX-License-Identifier: MIT

// The Windows build kept waiting, for wine_wait_cost.py to measure from the
// Linux side what the wait costs under Wine:
//
//   array_report_wine_wait input|output SECONDS
//
// `input`: the program's standard input is a pipe in no-wait mode
// (PIPE_NOWAIT), empty for SECONDS, then given its line; `output`: its
// standard output is a pipe in no-wait mode whose buffer its first writes
// find full, and whose reader begins after SECONDS. Every read or write in
// the meantime says "nothing yet" at once: the program's pause after each is
// all that keeps it from a spin. Exits 0 where the program ended normally
// with its whole report, and 1, saying why, where it did not.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/process_runner.hpp"
#include "support/report_check.hpp"

namespace {

int Usage() {
  std::fputs("usage: array_report_wine_wait input|output SECONDS\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    return Usage();
  }
  const std::string where = argv[1];
  const std::chrono::seconds wait(std::strtol(argv[2], nullptr, 10));
  if ((where != "input" && where != "output") || wait.count() <= 0) {
    return Usage();
  }
  RunRequest request;
  request.input_text = "\n";
  if (where == "input") {
    request.input = ChildInput::Pipe;
    request.nonblocking_input = true;
    request.input_delay = wait;
  } else {
    request.output = OutputKind::NonBlockingPipe;
    request.output_delay = wait;
  }
  request.time_limit = wait + std::chrono::seconds(30);
  const RunResult result = RunProgram(request);
  if (result.timed_out || result.exit_status != 0 || !result.err.empty()) {
    std::printf("the program did not end normally: exit status %d, timed out %d, error %s\n",
                result.exit_status, static_cast<int>(result.timed_out), result.err.c_str());
    return 1;
  }
  if (const testing::AssertionResult whole = IsWholeReport(result.out); !whole) {
    std::printf("no whole report: %s\n", whole.message());
    return 1;
  }
  std::puts("ended normally with its whole report");
  return 0;
}
