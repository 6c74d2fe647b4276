// SPDX-License-Identifier: MIT

// The built program's standard output off a terminal: the listing's writes as
// a message pipe shows them, and an output that takes nothing for a while,
// non-blocking or a Windows pipe in no-wait mode, given the whole report.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <optional>
#include <string>

#include "support/case_name.hpp"
#include "support/process_runner.hpp"
#include "support/program_run.hpp"
#include "support/report_check.hpp"
#include "support/seeds.hpp"

namespace {

using case_name::PrintTo;

struct FormCase {
  const char* name;
  // The report form that a seeded run draws; none for array-report itself,
  // seeded from the clock, in whichever form it draws.
  std::optional<ReportForm> form;
};

class MessagePipeWriteSizesTest : public testing::TestWithParam<FormCase> {};

// Off a console the listing waits in the program's buffer until the next
// Russian text, and each Russian byte goes out on its own: each write
// arrives as a message of its own on a message-mode pipe (Windows only; on
// POSIX strace counts the writes, in the interactive tests).
TEST_P(MessagePipeWriteSizesTest, OffAConsoleTheListingGoesOutInOneWrite) {
  const FormCase& c = GetParam();
  RunRequest request;
  request.output = OutputKind::MessagePipe;
  SKIP_IF_UNSUPPORTED(request);
  if (c.form) {
    request.program = ARRAY_REPORT_SEEDED_PROGRAM;
    request.arguments = {SeedArgumentGiving(*c.form)};
  }
  const RunResult result = RunProgram(request);
  EXPECT_TRUE(RanNormally(result));
  const ReportOrReason parsed = ParseReport(result.out);
  ASSERT_TRUE(parsed.report) << parsed.reason;
  if (c.form) {
    ASSERT_EQ(FormOf(parsed.report->maximum.position), *c.form);
  }
  EXPECT_EQ(result.writes, ExpectedWriteSizes(*parsed.report, false));
}

INSTANTIATE_TEST_SUITE_P(ReportForms, MessagePipeWriteSizesTest,
                         testing::Values(FormCase{"DrawnByTheClock", std::nullopt},
                                         FormCase{"NamingAPosition", ReportForm::NamesAPosition},
                                         FormCase{"SeveralMaxima", ReportForm::SeveralLargest}),
                         CaseName());

// An output pipe in non-blocking mode whose reader is slow says "not yet"
// while its small buffer is full: the program waits for its reader.
TEST(Program, WaitsForASlowReaderOfANonBlockingOutput) {
  RunRequest request;
  request.output = OutputKind::NonBlockingPipe;
  request.time_limit = std::chrono::seconds(20);
  SKIP_IF_UNSUPPORTED(request);
  const RunResult result = RunProgram(request);
  EXPECT_TRUE(RanNormally(result));
}

struct OutputCase {
  const char* name;
  OutputKind output;
};

class NoWaitServerOutputTest : public testing::TestWithParam<OutputCase> {};

// The server's end of a pipe in no-wait mode takes nothing while its 16-byte
// buffer is full, and a write longer than the buffer never; open for writing
// only, it cannot be asked how large the buffer is. Its slow reader still
// gets the whole report, and the run ends.
TEST_P(NoWaitServerOutputTest, DeliversTheWholeReportToASlowReader) {
  RunRequest request;
  request.output = GetParam().output;
  request.time_limit = std::chrono::seconds(20);
  SKIP_IF_UNSUPPORTED(request);
  EXPECT_TRUE(RanNormally(RunProgram(request)));
}

INSTANTIATE_TEST_SUITE_P(
    ServerEnds, NoWaitServerOutputTest,
    testing::Values(OutputCase{"Duplex", OutputKind::NoWaitServerPipe},
                    OutputCase{"DuplexInMessageMode", OutputKind::NoWaitServerMessagePipe},
                    OutputCase{"OutboundOnly", OutputKind::NoWaitOutboundServerPipe},
                    OutputCase{"OutboundOnlyInMessageMode",
                               OutputKind::NoWaitOutboundServerMessagePipe}),
    CaseName());

#ifdef _WIN32
// How many bytes of a 1024-byte message a message-mode pipe in no-wait mode
// with 16-byte buffers takes at once, as the program's output would.
DWORD NoWaitMessagePipeTakes() {
  const std::wstring name =
      L"\\\\.\\pipe\\array-report-probe-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 16, 16, 0, nullptr);
  const HANDLE client = CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  DWORD mode = PIPE_READMODE_MESSAGE | PIPE_NOWAIT;
  DWORD written = 0;
  const std::string message(1024, 'm');
  if (server == INVALID_HANDLE_VALUE || client == INVALID_HANDLE_VALUE ||
      SetNamedPipeHandleState(client, &mode, nullptr, nullptr) == FALSE ||
      WriteFile(client, message.data(), 1024, &written, nullptr) == FALSE) {
    written = 0;
  }
  CloseHandle(client);
  CloseHandle(server);
  return written;
}
#endif

// A message-mode pipe in no-wait mode takes a message whole or not at all; its
// 16-byte buffer never takes the listing in one message. The output still
// gets through whole, and the run ends.
TEST(Output, AMessagePipeInNoWaitModeSmallerThanAWriteGetsTheWholeReport) {
  RunRequest request;
  request.output = OutputKind::NonBlockingMessagePipe;
  request.time_limit = std::chrono::seconds(20);
  const std::string skip = UnsupportedReason(request);
  if (!skip.empty()) {
    GTEST_SKIP() << skip;
  }
#ifdef _WIN32
  if (const DWORD taken = NoWaitMessagePipeTakes(); taken != 0) {
    GTEST_SKIP() << "this system's pipe took " << taken
                 << " bytes of a message longer than its buffer: the state cannot be made here";
  }
#endif
  EXPECT_TRUE(RanNormally(RunProgram(request)));
}

}  // namespace
