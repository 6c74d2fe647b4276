// SPDX-License-Identifier: MIT

// The rows that measure time: how soon a late line is answered, how long a
// long line takes, and, under Wine, what a wait costs in processor time.
// This test program holds the resource lock `timing` as a whole, so that no
// two of its rows run at once and measure each other (HACKING.md).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "support/case_name.hpp"
#include "support/process_runner.hpp"
#include "support/program_run.hpp"
#include "support/report_check.hpp"

namespace {

// Under Wine, where strace cannot count a wait's calls, its processor time
// tells a spin: a wait that sleeps in the system costs a few tens of
// milliseconds in two seconds, one that spins most of the two seconds. What
// the program spends beyond the same run without the wait is held to the
// budget: its start-up, which grows on a loaded machine, is measured in the
// same test and left out, so that load does not cross the budget and a
// spin stays far beyond it. Most of a spin's cost falls to wineserver,
// which answers each of the program's calls (wine_wait_cost.py measures
// it), and the program's own share may stay under the budget.
constexpr std::chrono::seconds CostedWait(2);
constexpr std::chrono::milliseconds ProcessorBudget(100);

class WaitProcessorTimeTest : public testing::TestWithParam<WaitCase> {};

TEST_P(WaitProcessorTimeTest, TakesNextToNoProcessorTime) {
#ifndef _WIN32
  GTEST_SKIP() << "strace counts the wait's calls here (WaitCostTest in the program tests), "
                  "which tells a spin without measuring time";
#endif
  const RunRequest request = WaitingRequest(GetParam(), CostedWait);
  SKIP_IF_UNSUPPORTED(request);
  const RunResult unhindered = RunProgram(WaitingRequest(GetParam(), std::chrono::seconds(0)));
  ASSERT_TRUE(RanNormally(unhindered)) << "without the wait";
  const auto start = std::chrono::steady_clock::now();
  const RunResult result = RunProgram(request);
  EXPECT_GE(std::chrono::steady_clock::now() - start, CostedWait) << "ended before its wait";
  EXPECT_TRUE(RanNormally(result));
  EXPECT_LT(result.processor_time - unhindered.processor_time, ProcessorBudget)
      << result.processor_time.count() << " microseconds of processor time in "
      << CostedWait.count() << " seconds' wait, " << unhindered.processor_time.count()
      << " in the same run without the wait";
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitProcessorTimeTest, testing::ValuesIn(CostedWaits()),
                         CaseName());

// Where the system has no wait for an input, the program pauses between its
// looks at it, each pause longer than the last, up to a longest pause of a
// few tens of milliseconds: a line that comes after a long wait is answered
// within a few of those, not after a pause grown as long as the wait.
constexpr std::chrono::seconds LongWait(6);
constexpr std::chrono::milliseconds AnswerLimit(500);

class LateLineTest : public testing::TestWithParam<WaitCase> {};

TEST_P(LateLineTest, IsAnsweredWithinAFewPauses) {
  const RunRequest request = WaitingRequest(GetParam(), LongWait);
  SKIP_IF_UNSUPPORTED(request);
  const RunResult result = RunProgram(request);
  EXPECT_TRUE(RanNormally(result));
  ASSERT_TRUE(result.ran_after_input.has_value()) << "ended before its line was written";
  EXPECT_LT(*result.ran_after_input, AnswerLimit)
      << "ran " << result.ran_after_input->count() << " ms after its line was written";
}

INSTANTIATE_TEST_SUITE_P(InputsWithoutAWait, LateLineTest,
                         testing::Values(WaitCase{"NonBlockingPipe", ChildInput::Pipe, true},
                                         WaitCase{"KeyTerminalReturningAtOnce",
                                                  ChildInput::KeyTerminalReturningAtOnce}),
                         CaseName());

// A long line from a pipe takes as long as its one-byte reads, each of which
// costs a microsecond on Linux and 65 to over 150 under Wine, more on a
// loaded machine. The long line's time limit comes from the pace of a line a
// sixteenth as long, read in the same test just before, with room for the
// machine to grow four times slower meanwhile; never less than four minutes.
constexpr std::uint64_t PaceShare = 16;
constexpr int PaceRoom = 4;
constexpr std::chrono::minutes LeastLongLineLimit(4);

class LongLineTest : public testing::TestWithParam<InputCase> {};

TEST_P(LongLineTest, IsDiscardedInConstantMemory) {
  const InputCase& c = GetParam();
  RunRequest request;
  request.input = c.input;
  request.input_filler = c.line_length;
  request.input_text = "\n";
  request.time_limit = LeastLongLineLimit;
  SKIP_IF_UNSUPPORTED(request);
  if (c.input == ChildInput::Pipe && RunsUnderWine()) {
    GTEST_SKIP() << "under Wine a Windows pipe is the Wine server's, which answers each one-byte "
                    "read, and the line takes minutes: wine_unix_input.py gives it on a Unix "
                    "pipe, as a shell does";
  }
  RunRequest pace_request = request;
  pace_request.input_filler = c.line_length / PaceShare;
  const auto pace_start = std::chrono::steady_clock::now();
  const RunResult pace = RunProgram(pace_request);
  const auto pace_time = std::chrono::steady_clock::now() - pace_start;
  ASSERT_TRUE(RanNormally(pace)) << "on a line of " << pace_request.input_filler << " bytes";
  request.time_limit = std::max<std::chrono::milliseconds>(
      LeastLongLineLimit,
      std::chrono::duration_cast<std::chrono::milliseconds>(pace_time * PaceShare * PaceRoom));
  const RunResult result = RunProgram(request);
  EXPECT_FALSE(result.timed_out)
      << "still reading after " << request.time_limit.count()
      << " ms; a sixteenth of the line took "
      << std::chrono::duration_cast<std::chrono::milliseconds>(pace_time).count() << " ms";
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  ExpectValidReport(result.out);
  // The program's peak memory for an empty line on the same kind of input,
  // which reads it the same way, measured after the long line: on Linux a
  // child's peak counts what it held as the copy of this process it was
  // until it started the program, and this process only grows. Under Wine
  // the memory of a process is known only while it runs: there the empty
  // line comes late on a pipe, so that the peak is seen while the program
  // waits.
  RunRequest baseline_request = request;
  baseline_request.input_filler = 0;
  if (RunsUnderWine()) {
    baseline_request.input = ChildInput::Pipe;
    baseline_request.input_delay = std::chrono::milliseconds(300);
  }
  const RunResult baseline = RunProgram(baseline_request);
  if (baseline.max_resident_kib == 0 || result.max_resident_kib == 0) {
    GTEST_SKIP() << "the system did not say how much memory the program used ("
                 << baseline.max_resident_kib << " KiB for an empty line, "
                 << result.max_resident_kib << " KiB for the long one)";
  }
  // Holding the line would show; reading it in pieces does not.
  EXPECT_LT(result.max_resident_kib, baseline.max_resident_kib + 1024);
}

INSTANTIATE_TEST_SUITE_P(InputKinds, LongLineTest,
                         // A pipe is read a byte per read (see LongPipeLine): a line
                         // whose holding would still show, read in seconds on
                         // Linux, and as long as wine_unix_input.py's.
                         testing::Values(InputCase{"File", ChildInput::File, 64 << 20},
                                         InputCase{"Pipe", ChildInput::Pipe,
                                                   POSIX_OR_WINDOWS(4 << 20, 3 << 19)}),
                         CaseName());

}  // namespace
