// SPDX-License-Identifier: MIT

// The built program waiting on inputs and outputs whose readiness the system
// reports late, never, or not at all, and whose answers the system itself
// can make look like failures: each wait ends with nothing lost.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <string>

#include "support/case_name.hpp"
#include "support/files.hpp"
#include "support/process_runner.hpp"
#include "support/report_check.hpp"
#include "support/tracer.hpp"

namespace {

using case_name::PrintTo;

#ifdef _WIN32
constexpr char ErrorLineEnd[] = "\r\n";
#else
constexpr char ErrorLineEnd[] = "\n";
#endif

// Long enough for the program to be waiting when the line comes, under Wine
// too.
constexpr std::chrono::milliseconds LineDelay(300);

testing::AssertionResult RanNormally(const RunResult& result) {
  if (result.timed_out) {
    return testing::AssertionFailure() << "still waiting at its time limit";
  }
  if (!result.exited || result.exit_status != 0 || !result.err.empty()) {
    return testing::AssertionFailure()
           << "exit status " << result.exit_status << ", signal " << result.signal
           << ", standard error " << testing::PrintToString(result.err);
  }
  return IsWholeReport(result.out);
}

struct UnreportedReadinessCase {
  const char* name;
  ChildInput input;
  std::string text;  // all the input, written once the wait has begun
  std::string left;  // what the next reader gets
  bool nonblocking = false;
  // Calls that strace makes fail, where not null: as a seccomp filter refuses
  // them.
  const char* injected = nullptr;
};

class UnreportedReadinessTest : public testing::TestWithParam<UnreportedReadinessCase> {};

// The line comes after the wait began, on an input whose readiness the system
// tells late or not at all, or whose end it tells as an error: the wait ends
// once the line is there (or the input has ended), the run exits 0, and the
// next reader gets the rest.
TEST_P(UnreportedReadinessTest, EndsTheWaitWithNothingLost) {
  const UnreportedReadinessCase& c = GetParam();
  RunRequest request;
  request.input = c.input;
  request.input_text = c.text;
  request.input_delay = LineDelay;
  request.nonblocking_input = c.nonblocking;
  // The fault is a wait that never ends.
  request.time_limit = std::chrono::seconds(15);
  std::string skip = UnsupportedReason(request);
  const TemporaryDirectory directory;
  const std::string log = directory.File("strace").string();
  if (skip.empty() && c.injected != nullptr) {
    InjectInto(request, c.injected, log, skip);
  }
  if (!skip.empty()) {
    GTEST_SKIP() << skip;
  }
  const RunResult result = RunProgram(request);
  EXPECT_TRUE(RanNormally(result));
  EXPECT_EQ(result.input_left, c.left);
  if (c.injected != nullptr) {
    EXPECT_NE(ReadWholeFile(log).find("(INJECTED)"), std::string::npos)
        << "the program never made the call that fails: " << ReadWholeFile(log);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, UnreportedReadinessTest,
    testing::Values(
        // poll(2) calls the socket readable only once 100 bytes wait, and the
        // writer keeps the connection open.
        UnreportedReadinessCase{"SocketWithALowWaterMark", ChildInput::LowWaterSocket,
                                "line\r\nthe rest\n", "the rest\n"},
        UnreportedReadinessCase{"SocketWithALowWaterMarkNonBlocking", ChildInput::LowWaterSocket,
                                "line\r\nthe rest\n", "the rest\n", true},
        // Its type refused too: taken for a stream whose blocking read may sleep.
        UnreportedReadinessCase{"SocketWithALowWaterMarkWhoseTypeIsRefused",
                                ChildInput::LowWaterSocket, "line\r\nthe rest\n", "the rest\n",
                                false, "getsockopt:error=EPERM"},
        // A read would serve these: the wait between reads must not need poll.
        UnreportedReadinessCase{"PipeNonBlockingWithPollRefused", ChildInput::Pipe,
                                "line\r\nthe rest\n", "the rest\n", true, "poll,ppoll:error=EPERM"},
        UnreportedReadinessCase{"SocketNonBlockingWithPollRefused", ChildInput::Socket,
                                "line\r\nthe rest\n", "the rest\n", true, "poll,ppoll:error=EPERM"},
        // Linux says that a pseudo-terminal's other side has closed by EIO.
        UnreportedReadinessCase{"TerminalMasterWhoseOtherSideClosesWithoutALineFeed",
                                ChildInput::TerminalMaster, "abc", ""},
        UnreportedReadinessCase{"TerminalMasterWhoseOtherSideClosesEmpty",
                                ChildInput::TerminalMaster, "", ""},
        // No client has opened the named pipe when the wait begins; one opens
        // it later and writes the line.
        UnreportedReadinessCase{"NamedPipeBeforeItsClientConnects", ChildInput::ListeningPipe,
                                "line\r\nthe rest\n", "the rest\n"}),
    CaseName());

struct RefusalCase {
  const char* name;
  const char* injected;  // as in UnreportedReadinessCase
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
