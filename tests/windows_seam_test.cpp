// SPDX-License-Identifier: MIT

// The Windows console's primitives (console/console_windows.cpp) and the
// shared layer on them, given answers of the system that Wine cannot make:
// a console out of line mode, Ctrl+C in a console read, a write that takes
// nothing on a file, a file position that cannot be moved or lands
// elsewhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "console/console.hpp"
#include "console/platform.hpp"
#include "support/case_name.hpp"
#include "support/scripted_windows.hpp"

namespace scripted_windows {
System Now;
}  // namespace scripted_windows

namespace {

using scripted_windows::Now;

// How the run ended where a primitive failed it.
struct Failure {
  std::string operation;
  std::string reason;
};

std::string ReasonFor(unsigned long error) {
  char reason[256];
  DescribeSystemError(error, reason, sizeof reason);
  return reason;
}

}  // namespace

void FailConsole(const char* operation, const char* reason) { throw Failure{operation, reason}; }

BOOL ReadFile(HANDLE /*file*/, LPVOID bytes, DWORD count, LPDWORD taken,
              LPOVERLAPPED /*overlapped*/) {
  if (Now.reads.empty()) {
    ADD_FAILURE() << "a read past the scripted ones";
    throw Failure{"read past the script", ""};
  }
  const scripted_windows::ReadAnswer answer = Now.reads.front();
  Now.reads.pop_front();
  const DWORD size = std::min<DWORD>(count, static_cast<DWORD>(answer.bytes.size()));
  std::memcpy(bytes, answer.bytes.data(), size);
  *taken = size;
  if (answer.error != ERROR_SUCCESS) {
    SetLastError(answer.error);
  }
  return answer.ok;
}

BOOL WriteFile(HANDLE /*file*/, LPCVOID /*bytes*/, DWORD count, LPDWORD taken,
               LPOVERLAPPED /*overlapped*/) {
  scripted_windows::WriteAnswer answer{TRUE, ERROR_SUCCESS, count};
  if (!Now.writes.empty()) {
    answer = Now.writes.front();
    Now.writes.pop_front();
  }
  *taken = std::min(answer.taken, count);
  if (answer.error != ERROR_SUCCESS) {
    SetLastError(answer.error);
  }
  return answer.ok;
}

DWORD GetFileType(HANDLE /*file*/) { return Now.file_type; }

BOOL GetConsoleMode(HANDLE /*console*/, LPDWORD mode) {
  if (!Now.console_mode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *mode = *Now.console_mode;
  return TRUE;
}

BOOL GetNamedPipeInfo(HANDLE /*pipe*/, LPDWORD /*flags*/, LPDWORD /*outgoing*/,
                      LPDWORD /*incoming*/, LPDWORD /*instances*/) {
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL PeekNamedPipe(HANDLE /*pipe*/, LPVOID /*bytes*/, DWORD /*count*/, LPDWORD /*read*/,
                   LPDWORD /*available*/, LPDWORD /*left*/) {
  if (!Now.peek_works) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE /*file*/, LARGE_INTEGER distance, PLARGE_INTEGER position,
                      DWORD method) {
  EXPECT_EQ(method, static_cast<DWORD>(FILE_CURRENT));
  scripted_windows::SeekAnswer answer;
  if (!Now.seeks.empty()) {
    answer = Now.seeks.front();
    Now.seeks.pop_front();
  }
  if (answer.ok == FALSE) {
    SetLastError(answer.error);
    return FALSE;
  }
  Now.position += distance.QuadPart + answer.off;
  if (position != nullptr) {
    position->QuadPart = Now.position;
  }
  return TRUE;
}

void Sleep(DWORD milliseconds) { Now.sleeps.push_back(milliseconds); }

namespace {

// The scripted answers the tests give.
scripted_windows::ReadAnswer Typed(const char* bytes) { return {TRUE, ERROR_SUCCESS, bytes}; }
scripted_windows::ReadAnswer NothingWith(DWORD error) { return {TRUE, error, ""}; }
scripted_windows::WriteAnswer TookNothing() { return {TRUE, ERROR_SUCCESS, 0}; }
scripted_windows::SeekAnswer MovedBy(LONGLONG off) { return {TRUE, ERROR_SUCCESS, off}; }
scripted_windows::SeekAnswer Refused(DWORD error) { return {FALSE, error, 0}; }

using case_name::PrintTo;

class WindowsSeamTest : public testing::Test {
 protected:
  void SetUp() override { Now = {}; }
};

// ENABLE_LINE_INPUT is 0x2: a console without it hands over keys as they
// are typed, and Enter is a carriage return.
struct ConsoleModeCase {
  const char* name;
  DWORD mode;
  bool line_mode;
};

class ConsoleModeTest : public testing::TestWithParam<ConsoleModeCase> {
 protected:
  void SetUp() override { Now = {}; }
};

TEST_P(ConsoleModeTest, EndsTheWaitOnEnter) {
  const ConsoleModeCase& c = GetParam();
  Now.file_type = FILE_TYPE_CHAR;
  Now.console_mode = c.mode;
  if (c.line_mode) {
    // A read in line mode brings the whole line, CR LF at its end.
    Now.reads = {Typed("typed\r\n")};
  } else {
    // Out of line mode one key per read; Enter is a CR, and nothing is read
    // after it.
    Now.reads = {Typed("t"), Typed("y"), Typed("\r")};
  }
  EXPECT_EQ(StandardInputKind(), c.line_mode ? InputKind::LineTerminal : InputKind::KeyTerminal);
  DiscardInputLine();
  EXPECT_TRUE(Now.reads.empty()) << Now.reads.size() << " scripted reads left";
}

INSTANTIATE_TEST_SUITE_P(Modes, ConsoleModeTest,
                         testing::Values(ConsoleModeCase{"Raw", 0x0, false},
                                         ConsoleModeCase{"ProcessedOnly", 0x1, false},
                                         ConsoleModeCase{"ProcessedEchoWithoutLine", 0x5, false},
                                         ConsoleModeCase{"EchoBitsWithoutLine", 0x7 & ~0x2U, false},
                                         ConsoleModeCase{"VirtualTerminalInputOnly", 0x200, false},
                                         ConsoleModeCase{"Default", 0x1F7, true},
                                         ConsoleModeCase{"LineOnly", 0x2, true}),
                         CaseName());

TEST_F(WindowsSeamTest, TellsEachInputKind) {
  Now.file_type = FILE_TYPE_DISK;
  EXPECT_EQ(StandardInputKind(), InputKind::Seekable);
  // A file whose position cannot be moved: read a byte at a time.
  Now.seeks = {Refused(ERROR_INVALID_FUNCTION)};
  EXPECT_EQ(StandardInputKind(), InputKind::Stream);
  Now.file_type = FILE_TYPE_PIPE;
  EXPECT_EQ(StandardInputKind(), InputKind::Stream);
  // A character device that is no console (NUL, a serial port).
  Now.file_type = FILE_TYPE_CHAR;
  EXPECT_EQ(StandardInputKind(), InputKind::Stream);
}

// Ctrl+C ends a console read with no bytes and ERROR_OPERATION_ABORTED, while
// the console's handler ends the process; where Ctrl+C is ignored the run
// goes on, and the wait with it, until Enter. Ctrl+Z then Enter is a read
// of no bytes without that reason: the end of input.
TEST_F(WindowsSeamTest, WaitsOnAfterCtrlCAndEndsAtCtrlZ) {
  for (const DWORD mode : {0x1F7UL, 0x1UL}) {
    Now = {};
    Now.file_type = FILE_TYPE_CHAR;
    Now.console_mode = mode;
    Now.reads = {NothingWith(ERROR_OPERATION_ABORTED), Typed("\r\n")};
    DiscardInputLine();
    EXPECT_TRUE(Now.reads.empty()) << "mode " << mode << ": the wait ended at Ctrl+C";
    EXPECT_EQ(Now.sleeps.size(), 1U) << "mode " << mode;
  }
  Now = {};
  Now.file_type = FILE_TYPE_CHAR;
  Now.console_mode = 0x1F7;
  Now.reads = {NothingWith(ERROR_SUCCESS), Typed("never read\r\n")};
  // A reason left over from an earlier call is not Ctrl+C's.
  SetLastError(ERROR_OPERATION_ABORTED);
  DiscardInputLine();
  EXPECT_EQ(Now.reads.size(), 1U) << "the wait went on past Ctrl+Z, Enter";
  EXPECT_TRUE(Now.sleeps.empty());
}

TEST_F(WindowsSeamTest, FailsAWriteThatTakesNothingOutsideAPipe) {
  for (const DWORD type :
       {static_cast<DWORD>(FILE_TYPE_DISK), static_cast<DWORD>(FILE_TYPE_CHAR)}) {
    Now.file_type = type;
    Now.writes = {TookNothing()};
    try {
      WriteOutput("abc", 3);
      ADD_FAILURE() << "file type " << type << ": a write that took nothing did not fail";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.operation, "write error");
      EXPECT_EQ(failure.reason, ReasonFor(ERROR_WRITE_FAULT));
    }
  }
}

// The file position moved back by the bytes past the line, or the read fails.
struct GiveBackCase {
  const char* name;
  std::deque<scripted_windows::SeekAnswer> seeks;
  const char* reason;  // nullptr: the position moved back
};

class GiveBackTest : public testing::TestWithParam<GiveBackCase> {
 protected:
  void SetUp() override { Now = {}; }
};

TEST_P(GiveBackTest, MovesThePositionBackOrFails) {
  const GiveBackCase& c = GetParam();
  Now.seeks = c.seeks;
  Now.position = 1000;
  try {
    GiveBackInput(7);
    EXPECT_EQ(c.reason, nullptr) << "the give-back did not fail";
    EXPECT_EQ(Now.position, 993);
  } catch (const Failure& failure) {
    ASSERT_NE(c.reason, nullptr) << failure.operation << ": " << failure.reason;
    EXPECT_EQ(failure.operation, "read error");
    EXPECT_EQ(failure.reason, c.reason);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, GiveBackTest,
    testing::Values(
        GiveBackCase{"Moved", {}, nullptr},
        GiveBackCase{"PositionUnknown", {Refused(ERROR_ACCESS_DENIED)}, "Permission denied"},
        GiveBackCase{
            "MoveRefused", {MovedBy(0), Refused(ERROR_INVALID_PARAMETER)}, "Invalid argument"},
        GiveBackCase{
            "LandedShort", {MovedBy(0), MovedBy(1)}, "the input's position did not move back"},
        GiveBackCase{
            "LandedPast", {MovedBy(0), MovedBy(-1)}, "the input's position did not move back"}),
    CaseName());

}  // namespace
