// SPDX-License-Identifier: MIT

// The built program's failures: a console operation that fails, or a call
// whose answer would lose input or the report of a failure, ends the run with
// status 1 and one line on standard error that says why; what was written
// before stays written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/case_name.hpp"
#include "support/files.hpp"
#include "support/process_runner.hpp"
#include "support/program_run.hpp"
#include "support/report_check.hpp"
#include "support/tracer.hpp"

namespace {

using case_name::PrintTo;

std::string ErrorReport(const char* operation, int error) {
  return std::string("array-report: ") + operation + ": " + std::strerror(error) + ErrorLineEnd;
}

struct RefusalCase {
  const char* name;
  const char* injected;  // strace's inject= value
  const char* failure;   // the whole line on standard error
  const char* left;      // what the next reader gets
};

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

// A call whose answer would lose input or a report of a failure, refused or
// answered falsely: the run fails at once, saying why, and does not go on as
// if it had worked.
TEST_P(RefusalTest, FailsTheRunWithAReason) {
  const RefusalCase& c = GetParam();
  if (ARRAY_REPORT_PROGRAM_IS_STATIC == 0) {
    GTEST_SKIP() << "the dynamic loader or a sanitizer's start-up may make the same call first";
  }
  RunRequest request;
  request.input = ChildInput::File;
  request.input_text = "line\r\nthe rest\n";
  request.time_limit = std::chrono::seconds(15);
  const TemporaryDirectory directory;
  const std::string log = directory.File("strace").string();
  std::string skip;
  if (!InjectInto(request, c.injected, log, skip)) {
    GTEST_SKIP() << skip;
  }
  const RunResult result = RunProgram(request);
  ASSERT_FALSE(result.timed_out);
  EXPECT_TRUE(result.exited) << "killed by signal " << result.signal;
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, std::string("array-report: ") + c.failure + ErrorLineEnd);
  EXPECT_EQ(result.input_left, c.left);
  EXPECT_NE(ReadWholeFile(log).find("(INJECTED)"), std::string::npos) << ReadWholeFile(log);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RefusalTest,
    testing::Values(
        // Each lseek(2) after the probe answers position 0 without moving:
        // what followed the line would be lost to the next reader.
        RefusalCase{"FilePositionThatDoesNotMoveBack", "lseek:retval=0:when=2+",
                    "read error: the input's position did not move back", ""},
        // The lseek(2) calls of a file's line: the probe of its kind, the
        // position after the read, the move back. Either of the last two
        // refused leaves the position past what was read.
        RefusalCase{"FilePositionThatCannotBeLearnt", "lseek:error=EPERM:when=2",
                    "read error: Operation not permitted", ""},
        RefusalCase{"FilePositionThatCannotMoveBack", "lseek:error=EINVAL:when=3",
                    "read error: Invalid argument", ""},
        // Only the move back answers falsely: the position moved, but not to
        // just past the line, which a check against the old position alone
        // would take for a move back.
        RefusalCase{"FilePositionThatMovesElsewhere", "lseek:retval=1:when=3",
                    "read error: the input's position did not move back", ""},
        // The read's own reason, not one that a probe after it (is the input
        // a hung-up terminal, a pseudo-terminal's master?) left in errno.
        RefusalCase{"ReadThatFailsWithAnIOError", "read:error=EIO",
                    "read error: Input/output error", "line\r\nthe rest\n"},
        // A failed write would end the run by a signal, without a word.
        RefusalCase{"SignalsOfAFailedWriteThatCannotBeIgnored", "rt_sigaction:error=EPERM",
                    "signal error: Operation not permitted", "line\r\nthe rest\n"}),
    CaseName());

struct FailureCase {
  const char* name;
  ChildInput input;
  OutputKind output;
  const char* operation;
  int error;
  bool report_written;  // the whole report reached standard output first
  // The reason in the system's words, where the error has no C library
  // name: as Windows words it, and as Wine does.
  std::vector<std::string> reasons = {};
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
  if (c.reasons.empty()) {
    EXPECT_EQ(result.err, ErrorReport(c.operation, c.error));
  } else {
    const auto expected = [&c](const std::string& reason) {
      return std::string("array-report: ") + c.operation + ": " + reason + ErrorLineEnd;
    };
    EXPECT_TRUE(
        std::any_of(c.reasons.begin(), c.reasons.end(),
                    [&](const std::string& reason) { return result.err == expected(reason); }))
        << result.err << "names none of: " << testing::PrintToString(c.reasons);
  }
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
                    // Windows refuses the handle's access; POSIX calls the
                    // descriptor not open for writing.
                    FailureCase{"OutputOpenedForReadingOnly", ChildInput::File,
                                OutputKind::ReadOnlyFile, "write error",
                                POSIX_OR_WINDOWS(EBADF, EACCES), false},
                    FailureCase{"OutputReaderGone", ChildInput::File, OutputKind::ClosedPipe,
                                "write error", EPIPE, false},
                    // The same event, in the same words, where the reader
                    // was the other end of a socket, or the server of a
                    // named pipe.
                    FailureCase{"OutputSocketReaderGone", ChildInput::File,
                                OutputKind::SocketReaderGone, "write error", EPIPE, false},
                    FailureCase{"OutputReaderDisconnected", ChildInput::File,
                                OutputKind::DisconnectedPipe, "write error", EPIPE, false},
                    // An error without a C library name, in the system's English
                    // words, whatever the user's language; or by its number,
                    // ERROR_PIPE_LISTENING, where the system has no English text.
                    FailureCase{"OutputPipeNotYetOpened",
                                ChildInput::File,
                                OutputKind::UnopenedPipe,
                                "write error",
                                0,
                                false,
                                {"Waiting for a process to open the other end of the pipe",
                                 "Pipe listening", "Windows error 536"}},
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
