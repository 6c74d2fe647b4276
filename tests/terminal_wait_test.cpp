// SPDX-License-Identifier: MIT

// The built program waiting on a terminal whose readiness the system tells
// late or not at all: the wait still ends at Enter, with nothing lost.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/case_name.hpp"
#include "support/files.hpp"
#include "support/report_check.hpp"
#include "support/session.hpp"
#include "support/tracer.hpp"

namespace {

using case_name::PrintTo;

using std::chrono::milliseconds;
using std::chrono::seconds;

// Long enough for any program to have read what was typed and ended.
constexpr milliseconds Grace(300);

struct TerminalWaitCase {
  const char* name;
  bool line_mode;
  unsigned char minimum_read;  // out of line mode: VMIN
  bool nonblocking;            // the terminal handed over in non-blocking mode
  const char* typed;           // the line and Enter, and what is typed ahead
  const char* left;            // what the shell gets afterwards
  // Calls that strace makes fail, where not null: as a seccomp filter refuses
  // them.
  const char* injected = nullptr;
  bool other_side_edits = false;  // in line mode: EXTPROC set
};

class TerminalWaitTest : public testing::TestWithParam<TerminalWaitCase> {};

// The session of a case, run under strace where the case refuses calls; an
// empty reason, or why it cannot be run so.
std::string OptionsFor(const TerminalWaitCase& c, const std::string& log, SessionOptions& options) {
  options.line_mode = c.line_mode;
  options.minimum_read = c.minimum_read;
  options.nonblocking_input = c.nonblocking;
  options.other_side_edits = c.other_side_edits;
  if (c.injected != nullptr) {
    options.wrapper = StraceInjecting(c.injected, log);
    if (options.wrapper.empty()) {
      return "strace, which injects the failure, is not on the PATH";
    }
  }
  return {};
}

TEST_P(TerminalWaitTest, EndsAtEnterWithNothingLost) {
  const TerminalWaitCase& c = GetParam();
  const TemporaryDirectory directory;
  const std::string log = directory.File("strace").string();
  SessionOptions options;
  if (const std::string skip = OptionsFor(c, log, options); !skip.empty()) {
    GTEST_SKIP() << skip;
  }
  Session session(options);
  EXPECT_TRUE(IsWholeReport(session.ReadReport(seconds(20))));
  EXPECT_TRUE(session.RunningAfter(Grace)) << "ended before anything was typed";
  session.Type(c.typed);
  const RunResult result = session.Wait(seconds(10));
  ASSERT_FALSE(result.timed_out) << "still waiting after Enter";
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(session.StillNonBlocking()) << "its mode was not left as it was";
  EXPECT_EQ(session.TerminalInputLeft(), c.left);
  if (c.injected != nullptr) {
    EXPECT_NE(ReadWholeFile(log).find("(INJECTED)"), std::string::npos)
        << "the program never made the call that fails: " << ReadWholeFile(log);
  }
}

// Such a wait sleeps between its reads. Two seconds of it cost a few
// milliseconds of processor time, start-up and strace's share included where
// strace refuses poll: 2 to 3 ms here without strace, 15 to 29 ms with it,
// once 82 ms, on two cores under a load of 10. A wait that tries again at
// once spins, and cost 0.96 to 2 s of the two under the same load. The
// budget lies about as far from either.
constexpr seconds CostedWait(2);
constexpr milliseconds ProcessorBudget(250);

TEST_P(TerminalWaitTest, TakesNextToNoProcessorTime) {
  const TerminalWaitCase& c = GetParam();
  const TemporaryDirectory directory;
  const std::string log = directory.File("strace").string();
  SessionOptions options;
  if (const std::string skip = OptionsFor(c, log, options); !skip.empty()) {
    GTEST_SKIP() << skip;
  }
  Session session(options);
  EXPECT_TRUE(IsWholeReport(session.ReadReport(seconds(20))));
  EXPECT_TRUE(session.RunningAfter(CostedWait)) << "ended before anything was typed";
  session.Type(c.typed);
  const RunResult result = session.Wait(seconds(10));
  ASSERT_FALSE(result.timed_out) << "still waiting after Enter";
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_LT(result.processor_time, ProcessorBudget)
      << result.processor_time.count() << " microseconds of processor time in "
      << CostedWait.count() << " seconds' wait";
}

INSTANTIATE_TEST_SUITE_P(
    OnATerminal, TerminalWaitTest,
    testing::Values(
        // poll(2) calls the terminal readable only once 5 bytes wait: "a" and
        // Enter are two.
        TerminalWaitCase{"FiveBytesAReadNonBlocking", false, 5, true, "a\n", ""},
        // Reads would serve these: the wait between reads must not need poll.
        TerminalWaitCase{"ReadsReturningAtOnceWithPollRefused", false, 0, false,
                         "abc\ntyped ahead\n", "typed ahead\n", "poll,ppoll:error=EPERM"},
        TerminalWaitCase{"KeyByKeyNonBlockingWithPollRefused", false, 1, true, "abc\ntyped ahead\n",
                         "typed ahead\n", "poll,ppoll:error=EPERM"},
        TerminalWaitCase{"InLineModeNonBlockingWithPollRefused", true, 1, true,
                         "abc\ntyped ahead\n", "typed ahead\n", "poll,ppoll:error=EPERM"},
        // ICANON with EXTPROC: the other side edits the line, and a read hands
        // over all that was typed, lines typed ahead too.
        TerminalWaitCase{"InLineModeWithTheOtherSideEditing", true, 1, false, "ab\ncd\nef\n",
                         "cd\nef\n", nullptr, true},
        TerminalWaitCase{"InLineModeWithTheOtherSideEditingNonBlocking", true, 1, true,
                         "ab\ncd\nef\n", "cd\nef\n", nullptr, true},
        // Nor is a carriage return made a line feed there: Enter, as a
        // terminal window sends it, is a carriage return.
        TerminalWaitCase{"InLineModeWithTheOtherSideEditingEnterAsTyped", true, 1, false,
                         "ab\rcd\ref\r", "cd\ref\r", nullptr, true}),
    CaseName());

}  // namespace
