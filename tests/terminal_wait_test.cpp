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

TEST_P(TerminalWaitTest, EndsAtEnterWithNothingLost) {
  const TerminalWaitCase& c = GetParam();
  SessionOptions options;
  options.line_mode = c.line_mode;
  options.minimum_read = c.minimum_read;
  options.nonblocking_input = c.nonblocking;
  options.other_side_edits = c.other_side_edits;
  const TemporaryDirectory directory;
  const std::string log = directory.File("strace").string();
  if (c.injected != nullptr) {
    options.wrapper = StraceInjecting(c.injected, log);
    if (options.wrapper.empty()) {
      GTEST_SKIP() << "strace, which injects the failure, is not on the PATH";
    }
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
