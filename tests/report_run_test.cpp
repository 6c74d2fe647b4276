// SPDX-License-Identifier: MIT

// The built program's run as a whole: the whole report and status 0, whatever
// its arguments, and a new array every run, also in runs that share a process
// id.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/process_runner.hpp"
#include "support/program_run.hpp"
#include "support/report_check.hpp"

namespace {

TEST(Program, WithInputAtItsEndWritesTheWholeReportAndExitsZero) {
  EXPECT_TRUE(RanNormally(RunProgram({})));
}

// As `array-report </dev/null` runs it: the null device is no file, pipe or
// terminal, and is at its end at once.
TEST(Program, WithTheNullDeviceAsInputWritesTheWholeReportAndExitsZero) {
  RunRequest request;
  request.input = ChildInput::Null;
  EXPECT_TRUE(RanNormally(RunProgram(request)));
}

TEST(Program, IgnoresItsArguments) {
  RunRequest request;
  request.arguments = {"--help", "-x", "file.txt"};
  EXPECT_TRUE(RanNormally(RunProgram(request)));
}

TEST(Program, RunsAtDifferentMomentsDrawDifferentArrays) {
  const std::vector<int> first = ExpectValidReport(RunProgram({}).out);
  const std::vector<int> second = ExpectValidReport(RunProgram({}).out);
  ASSERT_EQ(first.size(), 50U);
  EXPECT_NE(first, second);
}

// Each run the first process of a process namespace of its own, as a
// container starts it: every one has process id 1.
const std::vector<std::string> AsProcessOne = {"unshare", "--pid", "--fork", "--mount-proc"};

// Why runs cannot be started as process 1 here, if they cannot.
std::string CannotRunAsProcessOne() {
  RunRequest probe;
  probe.wrapper = AsProcessOne;
  probe.program = "sh";
  probe.arguments = {"-c", "echo $$"};
  const RunResult result = RunProgram(probe);
  if (result.exited && result.exit_status == 0 && result.out == "1\n") {
    return {};
  }
  return "unshare cannot start a process as process 1 of a namespace of its own here (it needs "
         "root, or user namespaces): exit status " +
         std::to_string(result.exit_status) + ", " + testing::PrintToString(result.err);
}

// Runs started together that share a process id differ by their clocks alone.
TEST(Program, RunsStartedTogetherAsProcessOneDrawDifferentArrays) {
  RunRequest request;
  request.wrapper = AsProcessOne;
  SKIP_IF_UNSUPPORTED(request);
  if (const std::string reason = CannotRunAsProcessOne(); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  std::vector<RunResult> results(3);
  std::vector<std::thread> runs;
  for (RunResult& result : results) {
    runs.emplace_back([&request, &result] { result = RunProgram(request); });
  }
  for (std::thread& run : runs) {
    run.join();
  }
  std::vector<std::vector<int>> arrays;
  for (const RunResult& result : results) {
    ASSERT_TRUE(RanNormally(result));
    arrays.push_back(ExpectValidReport(result.out));
  }
  EXPECT_NE(arrays[0], arrays[1]);
  EXPECT_NE(arrays[0], arrays[2]);
  EXPECT_NE(arrays[1], arrays[2]);
}

}  // namespace
