// SPDX-License-Identifier: MIT

// The built program's writes while it runs: each Russian byte on its own and
// the rest as the manual page says, on a terminal, to a pipe and to a file;
// and between pipes, the whole report out before any input comes and a full
// non-blocking output waited for.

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

using std::chrono::seconds;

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

class TracedWriteSizesTest : public testing::TestWithParam<WriteSizesCase> {};

TEST_P(TracedWriteSizesTest, RussianBytesOneByOneAndTheRestAsDocumented) {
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
    Outputs, TracedWriteSizesTest,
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
