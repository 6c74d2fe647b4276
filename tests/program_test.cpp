// SPDX-License-Identifier: MIT

// The built program, run as a process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/case_name.hpp"
#include "support/process_runner.hpp"
#include "support/report_check.hpp"

namespace {

using case_name::PrintTo;

#define SKIP_IF_UNSUPPORTED(request)                       \
  do {                                                     \
    const std::string reason = UnsupportedReason(request); \
    if (!reason.empty()) {                                 \
      GTEST_SKIP() << reason;                              \
    }                                                      \
  } while (false)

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

// As `array-report </dev/null` runs it: the null device is no file, pipe or
// terminal, and is at its end at once.
TEST(Program, WithTheNullDeviceAsInputWritesTheWholeReportAndExitsZero) {
  RunRequest request;
  request.input = ChildInput::Null;
  const RunResult result = RunProgram(request);
  ASSERT_FALSE(result.timed_out);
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
    request.input = ChildInput::OpenPipe;
    request.input_text = typed;
    SKIP_IF_UNSUPPORTED(request);
    const RunResult result = RunProgram(request);
    ASSERT_FALSE(result.timed_out) << "still waiting after the first line end";
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    ExpectValidReport(result.out);
  }
}

// The bytes a test expects and the bytes it got, compared without printing
// megabytes when they differ.
testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual) {
  if (expected == actual) {
    return testing::AssertionSuccess();
  }
  const auto difference =
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  return testing::AssertionFailure()
         << "expected " << expected.size() << " bytes, got " << actual.size()
         << "; they part at byte " << (difference.first - expected.begin()) << ": expected "
         << testing::PrintToString(
                std::string(difference.first, std::min(difference.first + 24, expected.end())))
         << ", got "
         << testing::PrintToString(
                std::string(difference.second, std::min(difference.second + 24, actual.end())));
}

struct InputCase {
  const char* name;
  ChildInput input;
  std::uint64_t line_length;  // bytes of the line before its CR LF
  // The input handed over in non-blocking mode, as a caller may leave a
  // description it shares, with its line coming late: reads say "not yet"
  // until then.
  bool nonblocking = false;
};

class NextReaderTest : public testing::TestWithParam<InputCase> {};

// The program reads one line and not a byte more: whoever reads the same
// input next, a shell script feeding several programs say, gets the rest.
TEST_P(NextReaderTest, GetsEverythingAfterTheFirstLineFeed) {
  const InputCase& c = GetParam();
  // Longer than the pipe, the program's chunks and the runner's pieces, with
  // line feeds and carriage returns of its own.
  std::string rest = "the rest\r\n\nmore\n";
  rest += std::string(100'000, 'y') + "\r\nlast, without a line end";
  RunRequest request;
  request.input = c.input;
  request.input_filler = c.line_length;
  request.input_text = "\r\n" + rest;
  if (c.nonblocking) {
    request.nonblocking_input = true;
    request.input_delay = std::chrono::milliseconds(300);
  }
  SKIP_IF_UNSUPPORTED(request);
  const auto start = std::chrono::steady_clock::now();
  const RunResult result = RunProgram(request);
  EXPECT_GE(std::chrono::steady_clock::now() - start, request.input_delay)
      << "ended before its line came";
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  ExpectValidReport(result.out);
  EXPECT_TRUE(SameBytes(rest, result.input_left));
}

INSTANTIATE_TEST_SUITE_P(
    InputKinds, NextReaderTest,
    testing::Values(InputCase{"File", ChildInput::File, 10},
                    InputCase{"FileLongLine", ChildInput::File, 1 << 20},
                    InputCase{"Pipe", ChildInput::Pipe, 10},
                    InputCase{"PipeLongLine", ChildInput::Pipe, 1 << 20},
                    InputCase{"Fifo", ChildInput::Fifo, 10},
                    InputCase{"Socket", ChildInput::Socket, 10},
                    InputCase{"SocketLongLine", ChildInput::Socket, 1 << 20},
                    InputCase{"PipeNonBlocking", ChildInput::Pipe, 10, true},
                    InputCase{"PipeLongLineNonBlocking", ChildInput::Pipe, 1 << 20, true},
                    InputCase{"FifoNonBlocking", ChildInput::Fifo, 10, true},
                    InputCase{"SocketNonBlocking", ChildInput::Socket, 10, true}),
    CaseName());

struct PacketsCase {
  const char* name;
  ChildInput input;
  std::vector<std::string> packets;
  const char* left;  // what the next reader gets
};

class PacketsTest : public testing::TestWithParam<PacketsCase> {};

// Input that comes in packets or messages: one line is taken and the next
// reader gets all that can be kept. A POSIX packet cannot be read in part
// without losing the rest of it, so the packet that holds the line feed is
// taken whole. A Windows message-mode pipe hands a message over in parts
// without losing any, and a zero-byte message is a writer's zero-byte
// write, not the end of input.
TEST_P(PacketsTest, TakesOneLineAndLeavesWhatCanBeKept) {
  const PacketsCase& c = GetParam();
  RunRequest request;
  request.input = c.input;
  request.input_packets = c.packets;
  request.input_delay = std::chrono::milliseconds(300);  // where the packets come later
  SKIP_IF_UNSUPPORTED(request);
  const RunResult result = RunProgram(request);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  ExpectValidReport(result.out);
  EXPECT_EQ(result.input_left, c.left);
}

INSTANTIATE_TEST_SUITE_P(InputKinds, PacketsTest,
                         testing::Values(PacketsCase{"PacketSocket",
                                                     ChildInput::PacketSocket,
                                                     {"first\nsecond\n", "third\n"},
                                                     "third\n"},
                                         PacketsCase{"PacketPipe",
                                                     ChildInput::PacketPipe,
                                                     {"first\nsecond\n", "third\n"},
                                                     "third\n"},
                                         PacketsCase{"MessagePipe",
                                                     ChildInput::MessagePipe,
                                                     {"first\nsecond\n", "third\n"},
                                                     "second\nthird\n"},
                                         PacketsCase{"MessagePipeZeroByteMessageFirst",
                                                     ChildInput::MessagePipe,
                                                     {"", "first\nsecond\n", "third\n"},
                                                     "second\nthird\n"}),
                         CaseName());

class LongLineTest : public testing::TestWithParam<InputCase> {};

TEST_P(LongLineTest, IsDiscardedInConstantMemory) {
  const InputCase& c = GetParam();
  RunRequest request;
  request.input = c.input;
  request.input_filler = c.line_length;
  request.input_text = "\n";
  SKIP_IF_UNSUPPORTED(request);
  RunRequest baseline_request = request;
  baseline_request.input_filler = 0;
  const RunResult baseline = RunProgram(baseline_request);
  const RunResult result = RunProgram(request);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  ExpectValidReport(result.out);
  if (baseline.max_resident_kib == 0 || result.max_resident_kib == 0) {
    GTEST_SKIP() << "the system did not say how much memory the program used";
  }
  // Holding the 64 MiB line would show; reading it in pieces does not.
  EXPECT_LT(result.max_resident_kib, baseline.max_resident_kib + 1024);
}

INSTANTIATE_TEST_SUITE_P(InputKinds, LongLineTest,
                         testing::Values(InputCase{"File", ChildInput::File, 64 << 20},
                                         InputCase{"Pipe", ChildInput::Pipe, 64 << 20}),
                         CaseName());

struct FailureCase {
  const char* name;
  ChildInput input;
  OutputKind output;
  const char* operation;
  int error;
  bool report_written;  // the whole report reached standard output first
};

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
    testing::Values(FailureCase{"OutputDeviceFull", ChildInput::File, OutputKind::DevFull,
                                "write error", ENOSPC, false},
                    FailureCase{"OutputClosed", ChildInput::File, OutputKind::Closed, "write error",
                                EBADF, false},
                    FailureCase{"OutputReaderGone", ChildInput::File, OutputKind::ClosedPipe,
                                "write error", EPIPE, false},
                    // Windows refuses to read a directory handle as an invalid request.
                    FailureCase{"InputIsADirectory", ChildInput::Directory, OutputKind::File,
                                "read error", POSIX_OR_WINDOWS(EISDIR, EINVAL), true},
                    FailureCase{"InputClosed", ChildInput::Closed, OutputKind::File, "read error",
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
  EXPECT_EQ(result.out.substr(38, 10), "Massiv[1]=");
}

}  // namespace
