// The built program, run as a process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/case_name.hpp"
#include "support/process_runner.hpp"
#include "support/reference_encoding.hpp"

namespace {

#define SKIP_IF_UNSUPPORTED(request)                       \
  do {                                                     \
    const std::string reason = UnsupportedReason(request); \
    if (!reason.empty()) {                                 \
      GTEST_SKIP() << reason;                              \
    }                                                      \
  } while (false)

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string::npos;
       end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  lines.push_back(text.substr(start));
  return lines;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Checks a whole report: its layout, every listed value, and that the last
// line reports what the listing shows. Returns the listed values.
std::vector<int> ExpectValidReport(const std::string& out) {
  const std::vector<std::string> lines = SplitCrLf(out);
  EXPECT_EQ(lines.size(), 52U) << "header, 50 listing lines and an open report line";
  if (lines.size() != 52) {
    return {};
  }
  for (const auto& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray CR or LF in: " << line;
  }
  EXPECT_EQ(lines[0], Cp866("Элементы массива из случайных чисел:"));

  std::vector<int> values;
  for (int position = 1; position <= 50; ++position) {
    const std::string& line = lines[static_cast<std::size_t>(position)];
    const std::string prefix = "Massiv[" + std::to_string(position) + "]=";
    EXPECT_TRUE(StartsWith(line, prefix)) << line;
    const std::string number = line.substr(std::min(prefix.size(), line.size()));
    EXPECT_TRUE(
        !number.empty() && number.size() <= 2 &&
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        (number.size() == 1 || number[0] != '0'))
        << "not a plain decimal from 0 to 49: " << line;
    values.push_back(number.empty() ? -1 : std::stoi(number));
    EXPECT_LE(values.back(), 49);
  }

  const int largest = *std::max_element(values.begin(), values.end());
  const auto first = std::find(values.begin(), values.end(), largest);
  const bool unique = std::count(values.begin(), values.end(), largest) == 1;
  std::string expected_last = Cp866("Максимальный элемент массива: ") + std::to_string(largest);
  expected_last += unique ? Cp866(" его индекс - ") + std::to_string(first - values.begin() + 1)
                          : Cp866(
                                "генератор случайных чисел дал несколько максимальных элементов "
                                "в массиве");
  EXPECT_EQ(lines[51], expected_last);
  return values;
}

#ifdef _WIN32
// Standard error keeps the platform's text mode.
constexpr char ErrorLineEnd[] = "\r\n";
#define POSIX_OR_WINDOWS(posix, windows) (windows)
#else
constexpr char ErrorLineEnd[] = "\n";
#define POSIX_OR_WINDOWS(posix, windows) (posix)
#endif

std::string ErrorReport(const char* operation, int error) {
  return std::string("array-report: ") + operation + ": " + std::strerror(error) + ErrorLineEnd;
}

TEST(Program, WithInputAtItsEndWritesTheWholeReportAndExitsZero) {
  const RunResult result = RunProgram({});
  ASSERT_FALSE(result.timed_out);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  ExpectValidReport(result.out);
}

TEST(Program, IgnoresItsArguments) {
  RunRequest request;
  request.arguments = {"--help", "-x", "file.txt"};
  const RunResult result = RunProgram(request);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  ExpectValidReport(result.out);
}

TEST(Program, RunsAtDifferentMomentsDrawDifferentArrays) {
  const std::vector<int> first = ExpectValidReport(RunProgram({}).out);
  const std::vector<int> second = ExpectValidReport(RunProgram({}).out);
  ASSERT_EQ(first.size(), 50U);
  EXPECT_NE(first, second);
}

TEST(Program, EndsAfterTheFirstTypedLineWhileInputStaysOpen) {
  for (const char* typed : {"\n", "\r\n", "some words typed before Enter\r\nand a second line\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(typed)));
    RunRequest request;
    request.input = InputKind::OpenPipe;
    request.input_text = typed;
    SKIP_IF_UNSUPPORTED(request);
    const RunResult result = RunProgram(request);
    ASSERT_FALSE(result.timed_out) << "still waiting after the first line end";
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    ExpectValidReport(result.out);
  }
}

TEST(Program, DiscardsAVeryLongLineInConstantMemory) {
  RunRequest request;
  request.input_filler = std::uint64_t{64} << 20;
  request.input_text = "\n";
  SKIP_IF_UNSUPPORTED(request);
  RunRequest baseline_request;
  baseline_request.input_text = "\n";
  const RunResult baseline = RunProgram(baseline_request);
  const RunResult result = RunProgram(request);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  ExpectValidReport(result.out);
  if (baseline.max_resident_kib > 0) {
    // Holding the 64 MiB line would show; reading it in pieces does not.
    EXPECT_LT(result.max_resident_kib, baseline.max_resident_kib + 16 * 1024);
  }
}

struct FailureCase {
  const char* name;
  InputKind input;
  OutputKind output;
  const char* operation;
  int error;
  bool report_written;  // the whole report reached standard output first
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ProgramFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(ProgramFailureTest, ReportsTheFailureOnOneLineAndExitsOne) {
  const FailureCase& c = GetParam();
  RunRequest request;
  request.input = c.input;
  request.output = c.output;
  SKIP_IF_UNSUPPORTED(request);
  const RunResult result = RunProgram(request);
  ASSERT_FALSE(result.timed_out);
  EXPECT_TRUE(result.exited) << "killed by signal " << result.signal;
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, ErrorReport(c.operation, c.error));
  if (c.report_written) {
    ExpectValidReport(result.out);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleFailures, ProgramFailureTest,
    testing::Values(FailureCase{"OutputDeviceFull", InputKind::File, OutputKind::DevFull,
                                "write error", ENOSPC, false},
                    FailureCase{"OutputClosed", InputKind::File, OutputKind::Closed, "write error",
                                EBADF, false},
                    FailureCase{"OutputReaderGone", InputKind::File, OutputKind::ClosedPipe,
                                "write error", EPIPE, false},
                    // Windows refuses to read a directory handle as an invalid request.
                    FailureCase{"InputIsADirectory", InputKind::Directory, OutputKind::File,
                                "read error", POSIX_OR_WINDOWS(EISDIR, EINVAL), true},
                    FailureCase{"InputClosed", InputKind::Closed, OutputKind::File, "read error",
                                EBADF, true}),
    CaseName());

TEST(Program, StopsAtAWriteThatFailsMidwayAndKeepsWhatWasWritten) {
  // Unlimited, the report is 800 to 880 bytes; the limit cuts it in the listing.
  RunRequest request;
  request.file_size_limit = 100;
  SKIP_IF_UNSUPPORTED(request);
  const RunResult whole = RunProgram({});
  const RunResult result = RunProgram(request);
  EXPECT_TRUE(result.exited) << "killed by signal " << result.signal;
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, ErrorReport("write error", EFBIG));
  ASSERT_EQ(result.out.size(), 100U);
  // The part written is the start of a real report.
  EXPECT_EQ(result.out.substr(0, 38), whole.out.substr(0, 38));
  EXPECT_TRUE(StartsWith(result.out.substr(38), "Massiv[1]="));
}

}  // namespace
