// SPDX-License-Identifier: MIT

// The built program reading its line from a terminal: typed as a person types
// it, in line mode and out of it, hung up, and on a terminal whose readiness
// the system tells late or not at all: the wait ends at Enter, with nothing
// lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "support/case_name.hpp"
#include "support/files.hpp"
#include "support/report_check.hpp"
#include "support/session.hpp"
#include "support/tracer.hpp"

namespace {

using case_name::PrintTo;

using std::chrono::milliseconds;
using std::chrono::seconds;

struct TypingCase {
  const char* name;
  bool line_mode;
  unsigned char minimum_read;  // out of line mode: VMIN
  bool enter_is_line_feed;     // false as after `stty raw`: Enter is a carriage return
  bool nonblocking;            // the terminal handed over in non-blocking mode
};

class TypingTest : public testing::TestWithParam<TypingCase> {};

// The whole report is on the screen before the wait; typing without Enter
// does not end it; Enter does, and what was typed after Enter is left for
// the shell.
TEST_P(TypingTest, WaitsForEnterAndTakesOnlyThatLine) {
  const TypingCase& c = GetParam();
  SessionOptions options;
  options.line_mode = c.line_mode;
  options.minimum_read = c.minimum_read;
  options.enter_is_line_feed = c.enter_is_line_feed;
  options.nonblocking_input = c.nonblocking;
  const std::string enter = c.enter_is_line_feed ? "\n" : "\r";
  Session session(options);
  const std::string report = session.ReadReport(seconds(20));
  EXPECT_TRUE(IsWholeReport(report));
  EXPECT_TRUE(session.RunningAfter(Grace)) << "ended before anything was typed";
  session.Type("some words");
  EXPECT_TRUE(session.RunningAfter(Grace)) << "ended before Enter was pressed";
  session.Type(" and Enter" + enter + "typed ahead" + enter);
  const RunResult result = session.Wait();
  ASSERT_FALSE(result.timed_out) << "still waiting after Enter";
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(session.StillNonBlocking()) << "its mode was not left as it was";
  EXPECT_EQ(session.TerminalInputLeft(), "typed ahead" + enter);
}

INSTANTIATE_TEST_SUITE_P(
    OnATerminal, TypingTest,
    testing::Values(TypingCase{"InLineMode", true, 1, true, false},
                    TypingCase{"KeyByKey", false, 1, true, false},
                    // A read returns at once, with nothing, while nothing is typed.
                    TypingCase{"KeyByKeyReadsReturningAtOnce", false, 0, true, false},
                    TypingCase{"RawEnterIsACarriageReturn", false, 1, false, false},
                    TypingCase{"InLineModeNonBlocking", true, 1, true, true},
                    TypingCase{"KeyByKeyNonBlocking", false, 1, true, true}),
    CaseName());

// A line feed typed inside the line (Ctrl+V Ctrl+J) reaches the program in
// the same read as the rest of the line: all of it is the user's typing.
TEST(OnATerminal, ALineFeedTypedInsideTheLineIsPartOfIt) {
  Session session({});
  EXPECT_TRUE(IsWholeReport(session.ReadReport(seconds(20))));
  session.Type("ab\x16\ncd\ntyped ahead\n");
  const RunResult result = session.Wait();
  ASSERT_FALSE(result.timed_out) << "still waiting after Enter";
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(session.TerminalInputLeft(), "typed ahead\n");
}

// In line mode Ctrl+D hands over what was typed so far without a line feed:
// that read is not yet the line, and the wait goes on until Enter.
TEST(OnATerminal, TypingHandedOverWithoutALineFeedIsNotYetTheLine) {
  Session session({});
  EXPECT_TRUE(IsWholeReport(session.ReadReport(seconds(20))));
  session.Type("abc\x04");
  EXPECT_TRUE(session.RunningAfter(Grace)) << "ended at a read without a line feed";
  session.Type("def\ntyped ahead\n");
  const RunResult result = session.Wait();
  ASSERT_FALSE(result.timed_out) << "still waiting after Enter";
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(session.TerminalInputLeft(), "typed ahead\n");
}

struct HangUpCase {
  const char* name;
  bool line_mode;
  unsigned char minimum_read;  // out of line mode: VMIN
};

// A terminal that hangs up during the wait (its window closed, the line
// dropped) is the end of its input, whatever mode it is in: the run exits 0
// with no error, as at the end of any other input.
TEST(OnATerminal, AHangUpDuringTheWaitEndsTheInputInEveryMode) {
  const HangUpCase cases[] = {{"InLineMode", true, 1},
                              {"KeyByKey", false, 1},
                              {"KeyByKeyFiveBytesARead", false, 5},
                              {"KeyByKeyReadsReturningAtOnce", false, 0}};
  for (const HangUpCase& c : cases) {
    SCOPED_TRACE(c.name);
    SessionOptions options;
    options.line_mode = c.line_mode;
    options.minimum_read = c.minimum_read;
    Session session(options);
    EXPECT_TRUE(IsWholeReport(session.ReadReport(seconds(20))));
    EXPECT_TRUE(session.RunningAfter(Grace)) << "ended before the hang-up";
    session.HangUp();
    const RunResult result = session.Wait(seconds(10));
    ASSERT_FALSE(result.timed_out) << "still waiting after the hang-up";
    EXPECT_TRUE(result.exited) << "killed by signal " << result.signal;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
  }
}

// A raw terminal whose settings cannot be read at the first try (the call
// interrupted by a signal) is still a raw terminal, where Enter, a carriage
// return, ends the line. The failure is injected into the second ioctl, the
// first on standard input, with strace where it is installed.
TEST(OnATerminal, SettingsReadInterruptedOnceStillFindsARawTerminal) {
  const TemporaryDirectory directory;
  const std::string log = directory.File("strace").string();
  SessionOptions options;
  options.line_mode = false;
  options.enter_is_line_feed = false;
  options.wrapper = Strace({"-e", "trace=ioctl", "-e", "inject=ioctl:error=EINTR:when=2"}, log);
  if (options.wrapper.empty()) {
    GTEST_SKIP() << "strace, which injects the failure, is not on the PATH";
  }
  Session session(options);
  EXPECT_TRUE(IsWholeReport(session.ReadReport(seconds(20))));
  session.Type("abc\rtyped ahead\r");
  const RunResult result = session.Wait(seconds(10));
  const std::string trace = ReadWholeFile(log);
  EXPECT_NE(trace.find("ioctl(0, TCGETS"), std::string::npos) << trace;
  EXPECT_NE(trace.find("(INJECTED)"), std::string::npos) << trace;
  ASSERT_FALSE(result.timed_out) << "still waiting after Enter";
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(session.TerminalInputLeft(), "typed ahead\r");
}

// Such a wait sleeps between its reads, 1 ms at first, twice as long each
// time, up to 64 ms: a second of it is some twenty looks of a few calls
// each. A wait that tries again at once spins, and makes thousands of calls
// in that second, strace answering each. The calls strace sees over the
// second are held to a count that lies far from both; load only makes a
// sleeping wait's pauses longer and its calls fewer.
constexpr milliseconds CountedWait(1000);
constexpr std::size_t MostCallsOfACountedWait = 300;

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

// The session of a case, run under strace, which counts its calls and
// refuses those that the case refuses; an empty reason, or why it cannot be
// run so. Without strace a case that refuses nothing runs all the same, and
// only its count is left out.
std::string OptionsFor(const TerminalWaitCase& c, const std::string& log, SessionOptions& options) {
  options.line_mode = c.line_mode;
  options.minimum_read = c.minimum_read;
  options.nonblocking_input = c.nonblocking;
  options.other_side_edits = c.other_side_edits;
  std::vector<std::string> injecting;
  if (c.injected != nullptr) {
    injecting = {"-e", std::string("inject=") + c.injected};
  }
  options.wrapper = Strace(injecting, log);
  if (options.wrapper.empty() && c.injected != nullptr) {
    return "strace, which injects the failure, is not on the PATH";
  }
  return {};
}

// The calls that strace has logged so far.
std::size_t CallsSoFar(const std::string& log) {
  const std::string calls = ReadWholeFile(log);
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), '\n'));
}

TEST_P(TerminalWaitTest, EndsAtEnterWithNothingLost) {
  const TerminalWaitCase& c = GetParam();
  const TemporaryDirectory directory;
  const std::string log = directory.File("strace").string();
  SessionOptions options;
  if (const std::string skip = OptionsFor(c, log, options); !skip.empty()) {
    GTEST_SKIP() << skip;
  }
  const bool counted = !options.wrapper.empty();
  Session session(options);
  EXPECT_TRUE(IsWholeReport(session.ReadReport(seconds(20))));
  const std::size_t calls_before = counted ? CallsSoFar(log) : 0;
  EXPECT_TRUE(session.RunningAfter(CountedWait)) << "ended before anything was typed";
  const std::size_t calls_of_the_wait = counted ? CallsSoFar(log) - calls_before : 0;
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
  if (!counted) {
    GTEST_SKIP() << "strace, which counts the wait's calls, is not on the PATH: the rest passed";
  }
  EXPECT_LE(calls_of_the_wait, MostCallsOfACountedWait)
      << "calls in " << CountedWait.count() << " ms of waiting for Enter";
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
