// SPDX-License-Identifier: MIT

// The built program while it runs: on a terminal, as a person sees it, and
// between pipes, as a script drives it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/array_report.hpp"
#include "app/messages.hpp"
#include "support/case_name.hpp"
#include "support/files.hpp"
#include "support/reference_encoding.hpp"
#include "support/report_check.hpp"
#include "support/seeds.hpp"
#include "support/session.hpp"

namespace {

using case_name::PrintTo;

using std::chrono::milliseconds;
using std::chrono::seconds;

// Long enough for any program to have read what was typed and ended.
constexpr milliseconds Grace(300);

// The bytes of a Russian text, each of which is written on its own.
template <std::size_t Size>
constexpr std::size_t Bytes(const char (&/*text*/)[Size]) {
  return Size - 1;
}

// The sizes of the writes a report must arrive in. Always: each byte of a
// Russian text on its own. On a terminal: every write statement (a listing
// line, a line break, a number) whole as it is made. Elsewhere: what the
// statements between two Russian texts wrote, in one write.
std::vector<std::size_t> ExpectedWriteSizes(const ParsedReport& report, bool on_terminal) {
  std::vector<std::size_t> sizes(Bytes(HeaderText), 1);
  std::vector<std::size_t> listing{Bytes(LineBreak)};
  for (std::size_t position = 1; position <= report.values.size(); ++position) {
    const std::string line =
        "Massiv[" + std::to_string(position) + "]=" + std::to_string(report.values[position - 1]);
    listing.push_back(line.size() + Bytes(LineBreak));
  }
  if (on_terminal) {
    sizes.insert(sizes.end(), listing.begin(), listing.end());
  } else {
    sizes.push_back(std::accumulate(listing.begin(), listing.end(), std::size_t{0}));
  }
  sizes.insert(sizes.end(), Bytes(MaximumLabel), 1);
  sizes.push_back(std::to_string(report.maximum.value).size());
  if (report.maximum.position == SeveralMaxima) {
    sizes.insert(sizes.end(), Bytes(SeveralMaximaText), 1);
  } else {
    sizes.insert(sizes.end(), Bytes(PositionLabel), 1);
    sizes.push_back(std::to_string(report.maximum.position).size());
  }
  return sizes;
}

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

// strace, looked up where the test runs.
std::string FindStrace() {
  const char* const path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / "strace";
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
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
  const std::string strace = FindStrace();
  if (strace.empty()) {
    GTEST_SKIP() << "strace, which shows the program's writes, is not on the PATH";
  }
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
  // LeakSanitizer, where the program is built with it, cannot work under a
  // tracer; the other tests check for leaks.
  options.wrapper = {strace,        "-qq", "-e", "trace=write", "-e",
                     "signal=none", "-s",  "0",  "-E",          "ASAN_OPTIONS=detect_leaks=0",
                     "-o",          log};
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
}

}  // namespace
