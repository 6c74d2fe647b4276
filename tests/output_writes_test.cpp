// SPDX-License-Identifier: MIT

// The built program while it runs: on a terminal, as a person sees it, and
// between pipes, as a script drives it.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/array_report.hpp"
#include "support/case_name.hpp"
#include "support/files.hpp"
#include "support/reference_encoding.hpp"
#include "support/report_check.hpp"
#include "support/seeds.hpp"
#include "support/session.hpp"
#include "support/tracer.hpp"

namespace {

using case_name::PrintTo;

using std::chrono::milliseconds;
using std::chrono::seconds;

// Long enough for any program to have read what was typed and ended.
constexpr milliseconds Grace(300);

// The sizes of the writes to standard output in an strace log, whose lines
// read: write(1, ""..., 14)     = 14
std::vector<std::size_t> TracedWriteSizes(const std::string& log) {
  std::vector<std::size_t> sizes;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t close = line.rfind(')');
    const std::size_t comma = line.rfind(", ", close);
    const std::size_t equals = line.find('=', close);
    if (line.rfind("write(1, ", 0) != 0 || comma == std::string::npos ||
        equals == std::string::npos) {
      continue;
    }
    const std::string asked = line.substr(comma + 2, close - comma - 2);
    const std::string written = line.substr(line.find_first_not_of(' ', equals + 1));
    EXPECT_EQ(asked, written) << "a short or failed write: " << line;
    sizes.push_back(std::stoul(asked));
  }
  return sizes;
}

struct WriteSizesCase {
  const char* name;
  Channel output;
  // The report form that a seeded run draws; none for array-report itself,
  // seeded from the clock, in whichever form it draws.
  std::optional<ReportForm> form;
};

class WriteSizesTest : public testing::TestWithParam<WriteSizesCase> {};

TEST_P(WriteSizesTest, RussianBytesOneByOneAndTheRestAsDocumented) {
  const WriteSizesCase& c = GetParam();
  const bool on_terminal = c.output == Channel::Terminal;
  const TemporaryDirectory directory;
  const std::string log = directory.File("strace").string();
  SessionOptions options;
  options.input = on_terminal ? Channel::Terminal : Channel::Pipe;
  options.output = c.output;
  if (c.form) {
    options.program = ARRAY_REPORT_SEEDED_PROGRAM;
    options.arguments = {SeedArgumentGiving(*c.form)};
  }
  options.wrapper = Strace({"-e", "trace=write", "-s", "0"}, log);
  if (options.wrapper.empty()) {
    GTEST_SKIP() << "strace, which shows the program's writes, is not on the PATH";
  }
  Session session(options);
  std::string report = session.ReadReport(seconds(20));
  if (on_terminal) {
    ASSERT_TRUE(IsWholeReport(report));
    session.Type("\n");
  } else {
    session.CloseInput();
  }
  const RunResult result = session.Wait();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  if (c.output == Channel::File) {
    report = result.out;
  }
  const ReportOrReason parsed = ParseReport(report);
  ASSERT_TRUE(parsed.report) << parsed.reason;
  if (c.form) {
    ASSERT_EQ(FormOf(parsed.report->maximum.position), *c.form);
  }
  EXPECT_EQ(TracedWriteSizes(ReadWholeFile(log)), ExpectedWriteSizes(*parsed.report, on_terminal));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WriteSizesTest,
    testing::Values(
        WriteSizesCase{"Terminal", Channel::Terminal, std::nullopt},
        WriteSizesCase{"TerminalNamingAPosition", Channel::Terminal, ReportForm::NamesAPosition},
        WriteSizesCase{"TerminalSeveralMaxima", Channel::Terminal, ReportForm::SeveralLargest},
        WriteSizesCase{"Pipe", Channel::Pipe, std::nullopt},
        WriteSizesCase{"PipeNamingAPosition", Channel::Pipe, ReportForm::NamesAPosition},
        WriteSizesCase{"PipeSeveralMaxima", Channel::Pipe, ReportForm::SeveralLargest},
        WriteSizesCase{"File", Channel::File, std::nullopt},
        WriteSizesCase{"FileNamingAPosition", Channel::File, ReportForm::NamesAPosition},
        WriteSizesCase{"FileSeveralMaxima", Channel::File, ReportForm::SeveralLargest}),
    CaseName());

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

// The report line that names a position ends in a number, written after the
// last Russian byte: only a flush before the wait gets it out.
TEST(BetweenPipes, TheWholeReportIsOutBeforeAnyInputComes) {
  SessionOptions options;
  options.input = Channel::Pipe;
  options.output = Channel::Pipe;
  options.program = ARRAY_REPORT_SEEDED_PROGRAM;
  options.arguments = {SeedArgumentGiving(ReportForm::NamesAPosition)};
  Session session(options);
  const ReportOrReason parsed = ParseReport(session.ReadReport(seconds(20)));
  ASSERT_TRUE(parsed.report) << parsed.reason;
  ASSERT_EQ(FormOf(parsed.report->maximum.position), ReportForm::NamesAPosition);
  EXPECT_TRUE(session.RunningAfter(Grace)) << "ended without any input";
  session.CloseInput();
  const RunResult result = session.Wait();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
}

// A caller may hand over an output pipe in non-blocking mode: while it is
// full the program waits for its reader instead of failing.
TEST(BetweenPipes, AFullNonBlockingOutputIsWaitedFor) {
  SessionOptions options;
  options.input = Channel::Pipe;
  options.output = Channel::Pipe;
  options.output_full_at_start = true;
  Session session(options);
  EXPECT_TRUE(session.RunningAfter(Grace)) << "ended while its output was full";
  const auto report_after_filler = [](const std::string& out) {
    const std::size_t start = out.find_first_not_of('F');
    return start != std::string::npos && IsWholeReport(out.substr(start));
  };
  const std::string out = session.ReadOutputUntil(report_after_filler, seconds(20));
  ASSERT_TRUE(report_after_filler(out)) << out.size() << " bytes read";
  session.CloseInput();
  const RunResult result = session.Wait();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(session.StillNonBlocking()) << "its mode was not left as it was";
}

}  // namespace
