// SPDX-License-Identifier: MIT

// The Windows console's primitives (console/console_windows.cpp) and the
// shared layer on them, given answers of the system that Wine cannot make:
// a console out of line mode, Ctrl+C in a console read as each Windows
// answers it, a pipe's buffer as GetNamedPipeInfo tells it or refuses to, a
// socket whose reader has gone, a reason whose system text is not ASCII, a
// file position that cannot be moved or lands elsewhere. Each answer is one
// that the call's Win32 documentation gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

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

// The standard handles the scripted system hands out.
char InputObject;
char OutputObject;
HANDLE const InputHandle = &InputObject;
HANDLE const OutputHandle = &OutputObject;

scripted_windows::Handle& HandleOf(HANDLE handle) {
  if (handle == InputHandle) {
    return Now.input;
  }
  if (handle != OutputHandle) {
    ADD_FAILURE() << "a call on a handle that is not a standard one";
    throw Failure{"unknown handle", ""};
  }
  return Now.output;
}

// A console read: ReadConsoleA, or ReadFile on a console (`file_read`).
// Keys that do not fit the read stay for the next one.
BOOL ReadTyped(LPVOID bytes, DWORD count, LPDWORD taken, bool file_read) {
  if (Now.typed.empty()) {
    ADD_FAILURE() << "a console read past the keys typed";
    throw Failure{"read past the script", ""};
  }
  scripted_windows::Typed& next = Now.typed.front();
  *taken = 0;
  if (next.ctrl_c) {
    Now.typed.pop_front();
    // ReadConsole: nothing, ERROR_OPERATION_ABORTED, on every Windows;
    // ReadFile the same up to Windows 7, and since Windows 8 nothing and no
    // error (the console's STATUS_ALERTED, a success).
    if (!file_read || Now.version == scripted_windows::Version::Windows7) {
      SetLastError(ERROR_OPERATION_ABORTED);
    }
    return TRUE;
  }
  // ReadFile makes a read that begins with Ctrl+Z nothing, the end of input,
  // where the console processes its input (Windows 8 to 10 in any mode);
  // ReadConsoleA hands it over.
  if (file_read && !next.keys.empty() && next.keys[0] == '\x1a' &&
      (*Now.input.console_mode & ENABLE_PROCESSED_INPUT) != 0) {
    Now.typed.pop_front();
    return TRUE;
  }
  const DWORD size = std::min<DWORD>(count, static_cast<DWORD>(next.keys.size()));
  std::memcpy(bytes, next.keys.data(), size);
  *taken = size;
  next.keys.erase(0, size);
  if (next.keys.empty()) {
    Now.typed.pop_front();
  }
  return TRUE;
}

}  // namespace

void FailConsole(const char* operation, const char* reason) { throw Failure{operation, reason}; }

HANDLE GetStdHandle(DWORD which) {
  switch (which) {
    case STD_INPUT_HANDLE:
      return InputHandle;
    case STD_OUTPUT_HANDLE:
      return OutputHandle;
    default:
      return nullptr;
  }
}

BOOL ReadFile(HANDLE file, LPVOID bytes, DWORD count, LPDWORD taken, LPOVERLAPPED /*overlapped*/) {
  *taken = 0;  // a failed read takes nothing
  if (HandleOf(file).screen_buffer) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (HandleOf(file).console_mode) {
    return ReadTyped(bytes, count, taken, true);
  }
  if (Now.reads.empty()) {
    ADD_FAILURE() << "a read past the scripted ones";
    throw Failure{"read past the script", ""};
  }
  scripted_windows::ReadAnswer& answer = Now.reads.front();
  if (answer.ok == FALSE) {
    SetLastError(answer.error);
    Now.reads.pop_front();
    return FALSE;
  }
  const DWORD size = std::min<DWORD>(count, static_cast<DWORD>(answer.bytes.size()));
  std::memcpy(bytes, answer.bytes.data(), size);
  *taken = size;
  answer.bytes.erase(0, size);
  if (answer.bytes.empty()) {
    Now.reads.pop_front();
    return TRUE;
  }
  // The rest stays in the pipe; a message read in part says so.
  if (answer.message) {
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  return TRUE;
}

BOOL ReadConsoleA(HANDLE console, LPVOID bytes, DWORD count, LPDWORD taken, LPVOID /*control*/) {
  *taken = 0;
  if (!HandleOf(console).console_mode || HandleOf(console).screen_buffer) {
    SetLastError(ERROR_INVALID_HANDLE);  // a console input handle only
    return FALSE;
  }
  return ReadTyped(bytes, count, taken, false);
}

BOOL WriteFile(HANDLE file, LPCVOID /*bytes*/, DWORD count, LPDWORD taken,
               LPOVERLAPPED /*overlapped*/) {
  EXPECT_EQ(file, OutputHandle);
  Now.write_sizes.push_back(count);
  scripted_windows::WriteAnswer answer{TRUE, ERROR_SUCCESS, count};
  if (!Now.writes.empty()) {
    answer = Now.writes.front();
    Now.writes.pop_front();
  }
  *taken = answer.ok != FALSE ? std::min(answer.taken, count) : 0;
  if (answer.ok == FALSE) {
    SetLastError(answer.error);
  }
  return answer.ok;
}

// FILE_TYPE_UNKNOWN where the call failed (no such handle), with its error.
DWORD GetFileType(HANDLE file) {
  const DWORD type = HandleOf(file).file_type;
  SetLastError(type == FILE_TYPE_UNKNOWN ? ERROR_INVALID_HANDLE : NO_ERROR);
  return type;
}

BOOL GetConsoleMode(HANDLE console, LPDWORD mode) {
  const scripted_windows::Handle& handle = HandleOf(console);
  if (!handle.console_mode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *mode = *handle.console_mode;
  return TRUE;
}

BOOL GetNamedPipeInfo(HANDLE pipe, LPDWORD flags, LPDWORD outgoing, LPDWORD incoming,
                      LPDWORD instances) {
  const scripted_windows::Handle& handle = HandleOf(pipe);
  EXPECT_EQ(handle.file_type, static_cast<DWORD>(FILE_TYPE_PIPE)) << "asked of no pipe";
  const scripted_windows::PipeInfo& info = handle.pipe_info;
  if (info.error != ERROR_SUCCESS) {
    SetLastError(info.error);
    return FALSE;
  }
  if (flags != nullptr) {
    *flags = info.flags;
  }
  if (outgoing != nullptr) {
    *outgoing = info.outgoing;
  }
  if (incoming != nullptr) {
    *incoming = info.incoming;
  }
  if (instances != nullptr) {
    *instances = 1;
  }
  return TRUE;
}

// Fails on a pipe whose writer has gone, and on anything but a pipe.
BOOL PeekNamedPipe(HANDLE pipe, LPVOID /*bytes*/, DWORD /*count*/, LPDWORD /*read*/,
                   LPDWORD /*available*/, LPDWORD /*left*/) {
  const scripted_windows::Handle& handle = HandleOf(pipe);
  if (!Now.peek_works) {
    SetLastError(handle.file_type == FILE_TYPE_PIPE ? ERROR_BROKEN_PIPE : ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method) {
  EXPECT_EQ(file, InputHandle);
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

// The scripted text, or none (0, ERROR_RESOURCE_LANG_NOT_FOUND); the real call's
// where none is scripted.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPSTR buffer,
                     DWORD size, va_list* arguments) {
  if (!Now.message) {
#pragma push_macro("FormatMessageA")
#undef FormatMessageA
    return ::FormatMessageA(flags, source, id, language, buffer, size, arguments);
#pragma pop_macro("FormatMessageA")
  }
  if (Now.message->empty()) {
    SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
    return 0;
  }
  const DWORD length = std::min<DWORD>(size - 1, static_cast<DWORD>(Now.message->size()));
  std::memcpy(buffer, Now.message->data(), length);
  buffer[length] = '\0';
  return length;
}

void Sleep(DWORD milliseconds) { Now.sleeps.push_back(milliseconds); }

namespace {

// The scripted answers the tests give.
scripted_windows::Typed Keys(const std::string& keys) { return {keys}; }
scripted_windows::Typed CtrlC() { return {"", true}; }
scripted_windows::ReadAnswer Bytes(const std::string& bytes) {
  return {TRUE, ERROR_SUCCESS, bytes};
}
scripted_windows::ReadAnswer Message(const std::string& bytes) {
  return {TRUE, ERROR_SUCCESS, bytes, true};
}
// WriteFile on a pipe in no-wait mode whose buffer is full: success, nothing
// taken.
scripted_windows::WriteAnswer TookNothing() { return {TRUE, ERROR_SUCCESS, 0}; }
scripted_windows::WriteAnswer WriteFailed(DWORD error) { return {FALSE, error, 0}; }
scripted_windows::SeekAnswer MovedBy(LONGLONG off) { return {TRUE, ERROR_SUCCESS, off}; }
scripted_windows::SeekAnswer Refused(DWORD error) { return {FALSE, error, 0}; }

using case_name::PrintTo;

// A console's handle in `mode`, and a pipe's.
scripted_windows::Handle Console(DWORD mode) {
  scripted_windows::Handle console;
  console.file_type = FILE_TYPE_CHAR;
  console.console_mode = mode;
  return console;
}

scripted_windows::Handle Pipe() {
  scripted_windows::Handle pipe;
  pipe.file_type = FILE_TYPE_PIPE;
  return pipe;
}

// A console input of `mode`, its output a console too.
void ConsoleOf(DWORD mode) {
  Now.input = Console(mode);
  Now.output = Console(0x3);
}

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
  ConsoleOf(c.mode);
  if (c.line_mode) {
    // A read in line mode brings the whole line, CR LF at its end.
    Now.typed = {Keys("typed\r\n"), Keys("next line\r\n")};
  } else {
    // Out of line mode a read of one key takes one, and the rest stays;
    // Enter is a CR, and nothing is read after it.
    Now.typed = {Keys("ty\rnext")};
  }
  EXPECT_EQ(StandardInputKind(), c.line_mode ? InputKind::LineTerminal : InputKind::KeyTerminal);
  DiscardInputLine();
  ASSERT_EQ(Now.typed.size(), 1U);
  EXPECT_EQ(Now.typed.front().keys, c.line_mode ? "next line\r\n" : "next");
}

// SetConsoleMode: echo (0x4) can be used only with line input, so no mode
// below has it without 0x2.
INSTANTIATE_TEST_SUITE_P(Modes, ConsoleModeTest,
                         testing::Values(ConsoleModeCase{"Raw", 0x0, false},
                                         ConsoleModeCase{"ProcessedOnly", 0x1, false},
                                         ConsoleModeCase{"DefaultWithoutLineAndEcho", 0x1F1, false},
                                         ConsoleModeCase{"VirtualTerminalInputOnly", 0x200, false},
                                         ConsoleModeCase{"Default", 0x1F7, true},
                                         ConsoleModeCase{"LineAndEchoUnprocessed", 0x6, true},
                                         ConsoleModeCase{"LineOnly", 0x2, true}),
                         CaseName());

TEST_F(WindowsSeamTest, TellsEachInputKind) {
  Now.input.file_type = FILE_TYPE_DISK;
  EXPECT_EQ(StandardInputKind(), InputKind::Seekable);
  // A file whose position cannot be moved: read a byte at a time.
  Now.seeks = {Refused(ERROR_INVALID_FUNCTION)};
  EXPECT_EQ(StandardInputKind(), InputKind::Stream);
  Now.input.file_type = FILE_TYPE_PIPE;
  EXPECT_EQ(StandardInputKind(), InputKind::Stream);
  // A character device that is no console (NUL, a serial port).
  Now.input.file_type = FILE_TYPE_CHAR;
  EXPECT_EQ(StandardInputKind(), InputKind::Stream);
  // No standard input at all: its reads fail, and say why.
  Now.input.file_type = FILE_TYPE_UNKNOWN;
  EXPECT_EQ(StandardInputKind(), InputKind::Stream);
}

// Each standard handle is asked of itself: a console's input with a pipe
// as output is read as a console, and the output buffered as off one.
TEST_F(WindowsSeamTest, TellsTheConsoleOfEachHandle) {
  Now.input = Console(0x1F7);
  Now.output = Pipe();
  EXPECT_EQ(StandardInputKind(), InputKind::LineTerminal);
  EXPECT_FALSE(IsOutputTerminal());
  Now.input = Pipe();
  Now.output = Console(0x3);
  EXPECT_EQ(StandardInputKind(), InputKind::Stream);
  EXPECT_TRUE(IsOutputTerminal());
}

// Ctrl+C ends a console read with nothing, while the console's handler ends
// the process; where Ctrl+C is ignored the run goes on, and the wait with
// it, until Enter. Windows 7 and Windows 8 answer ReadFile's console read
// differently, and the wait goes on under both.
struct CtrlCCase {
  const char* name;
  scripted_windows::Version version;
  DWORD mode;
  const char* enter;
};

class CtrlCTest : public testing::TestWithParam<CtrlCCase> {
 protected:
  void SetUp() override { Now = {}; }
};

TEST_P(CtrlCTest, IsNotTheEndOfInput) {
  const CtrlCCase& c = GetParam();
  ConsoleOf(c.mode);
  Now.version = c.version;
  Now.typed = {CtrlC(), Keys(c.enter), Keys("next")};
  DiscardInputLine();
  ASSERT_EQ(Now.typed.size(), 1U) << "the wait ended at Ctrl+C";
  EXPECT_EQ(Now.typed.front().keys, "next");
  EXPECT_EQ(Now.sleeps.size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, CtrlCTest,
    testing::Values(
        CtrlCCase{"Windows7LineMode", scripted_windows::Version::Windows7, 0x1F7, "\r\n"},
        CtrlCCase{"Windows7KeyMode", scripted_windows::Version::Windows7, 0x1, "\r"},
        CtrlCCase{"Windows8LineMode", scripted_windows::Version::Windows8, 0x1F7, "\r\n"},
        CtrlCCase{"Windows8KeyMode", scripted_windows::Version::Windows8, 0x1, "\r"}),
    CaseName());

// Ctrl+Z at the start of a read is the end of input where the console
// processes its input: Ctrl+Z then Enter in line mode, Ctrl+Z alone out of
// it. A console that does not process its input hands it over as a key.
struct CtrlZCase {
  const char* name;
  DWORD mode;
  std::deque<scripted_windows::Typed> typed;
  const char* left;  // the keys no read took
};

class CtrlZTest : public testing::TestWithParam<CtrlZCase> {
 protected:
  void SetUp() override { Now = {}; }
};

TEST_P(CtrlZTest, EndsTheInputWhereTheConsoleProcessesIt) {
  const CtrlZCase& c = GetParam();
  ConsoleOf(c.mode);
  Now.typed = c.typed;
  DiscardInputLine();
  ASSERT_EQ(Now.typed.size(), 1U);
  EXPECT_EQ(Now.typed.front().keys, c.left);
  EXPECT_TRUE(Now.sleeps.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CtrlZTest,
    testing::Values(CtrlZCase{"LineMode", 0x1F7, {Keys("\x1a\r\n"), Keys("next\r\n")}, "next\r\n"},
                    CtrlZCase{"KeyModeProcessed", 0x1, {Keys("\x1a"), Keys("x\r")}, "x\r"},
                    CtrlZCase{
                        "KeyModeRaw", 0x0, {Keys("\x1a"), Keys("x\r"), Keys("next")}, "next"}),
    CaseName());

// A console's screen buffer as standard input: its mode (0x3, processed
// output and wrapping at the end of a line) reads as a console in line
// mode, and the read fails.
TEST_F(WindowsSeamTest, FailsTheReadOfAConsoleScreenBuffer) {
  Now.input = Console(0x3);
  Now.input.screen_buffer = true;
  try {
    DiscardInputLine();
    ADD_FAILURE() << "the read did not fail";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.operation, "read error");
    EXPECT_EQ(failure.reason, "Bad file descriptor");
  }
}

// A line longer than the read stays whole for the reads after it: the
// console's and a message's rest is not lost.
TEST_F(WindowsSeamTest, KeepsWhatALongerLineLeftForTheNextRead) {
  ConsoleOf(0x1F7);
  const std::string long_line(20000, 'x');
  Now.typed = {Keys(long_line + "\r\n"), Keys("next\r\n")};
  DiscardInputLine();
  ASSERT_EQ(Now.typed.size(), 1U) << "the wait ended before the line's end";
  EXPECT_EQ(Now.typed.front().keys, "next\r\n");

  Now = {};
  Now.input = Pipe();
  Now.peek_works = true;
  // ReadFile of a message in part: the part, ERROR_MORE_DATA, and the rest
  // for the next read.
  Now.reads = {Message("ab\ncd")};
  DiscardInputLine();
  ASSERT_EQ(Now.reads.size(), 1U);
  EXPECT_EQ(Now.reads.front().bytes, "cd");

  // A pipe in byte mode keeps what a read did not take.
  Now.reads = {Bytes("ab\ncd")};
  DiscardInputLine();
  ASSERT_EQ(Now.reads.size(), 1U);
  EXPECT_EQ(Now.reads.front().bytes, "cd");
}

// A defence: WriteFile on a file or a character device takes the whole
// count or fails (a full disk fails with ERROR_DISK_FULL), so Windows never
// answers this; were it to, the run fails rather than write again for ever.
TEST_F(WindowsSeamTest, FailsAWriteThatTakesNothingOutsideAPipe) {
  for (const DWORD type :
       {static_cast<DWORD>(FILE_TYPE_DISK), static_cast<DWORD>(FILE_TYPE_CHAR)}) {
    Now.output.file_type = type;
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

// A pipe in no-wait mode whose buffer is full takes nothing; the write
// after the pause is cut to the buffer's size where GetNamedPipeInfo tells
// it (the server's sizes, on either end), and halved where it is refused
// (the server's end of an outbound pipe, ERROR_ACCESS_DENIED). Each row
// runs in a process of its own, as the pieces' size lasts the run.
struct PipePiecesCase {
  const char* name;
  scripted_windows::PipeInfo info;
  std::deque<scripted_windows::WriteAnswer> writes;
  std::vector<DWORD> sizes;  // each write's count
};

class PipePiecesTest : public testing::TestWithParam<PipePiecesCase> {
 protected:
  void SetUp() override { Now = {}; }
};

TEST_P(PipePiecesTest, WritesInPiecesThatFit) {
  const PipePiecesCase& c = GetParam();
  Now.input = Pipe();
  Now.output = Pipe();
  Now.output.pipe_info = c.info;
  Now.writes = c.writes;
  PrepareConsole();
  const std::string forty(40, 'x');
  WriteBytes(forty.data(), forty.size());
  FlushOutput();
  EXPECT_EQ(Now.write_sizes, c.sizes);
  EXPECT_EQ(Now.sleeps.size(), c.writes.size()) << "a pause after each write that took nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Pipes, PipePiecesTest,
    testing::Values(
        PipePiecesCase{"ClientEnd", {ERROR_SUCCESS, 0, 64, 16}, {TookNothing()}, {40, 16, 16, 8}},
        PipePiecesCase{"ServerEnd",
                       {ERROR_SUCCESS, PIPE_SERVER_END, 16, 64},
                       {TookNothing()},
                       {40, 16, 16, 8}},
        PipePiecesCase{
            "BufferAsLargeAsTheWrite", {ERROR_SUCCESS, 0, 64, 64}, {TookNothing()}, {40, 40}},
        PipePiecesCase{"OutboundServerEnd",
                       {ERROR_ACCESS_DENIED},
                       {TookNothing(), TookNothing()},
                       {40, 20, 10, 10, 10, 10}}),
    CaseName());

// A reader that has gone, in the words of a broken pipe, on a pipe and on a
// socket, which GetFileType calls a pipe: WriteFile on a socket whose peer
// reset, ended or aborted the connection fails with the network's errors.
struct ReaderGoneCase {
  const char* name;
  DWORD error;
};

class ReaderGoneTest : public testing::TestWithParam<ReaderGoneCase> {
 protected:
  void SetUp() override { Now = {}; }
};

TEST_P(ReaderGoneTest, IsABrokenPipe) {
  Now.output.file_type = FILE_TYPE_PIPE;
  Now.writes = {WriteFailed(GetParam().error)};
  try {
    WriteOutput("abc", 3);
    ADD_FAILURE() << "the write did not fail";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.operation, "write error");
    EXPECT_EQ(failure.reason, "Broken pipe");
  }
}

INSTANTIATE_TEST_SUITE_P(Errors, ReaderGoneTest,
                         testing::Values(ReaderGoneCase{"PipeClosed", ERROR_BROKEN_PIPE},
                                         ReaderGoneCase{"PipeClosing", ERROR_NO_DATA},
                                         ReaderGoneCase{"PipeDisconnected",
                                                        ERROR_PIPE_NOT_CONNECTED},
                                         ReaderGoneCase{"SocketReset", ERROR_NETNAME_DELETED},
                                         ReaderGoneCase{"SocketEnded", ERROR_GRACEFUL_DISCONNECT},
                                         ReaderGoneCase{"SocketAborted", ERROR_CONNECTION_ABORTED}),
                         CaseName());

// A reason without a C library name in the system's English text where it
// is plain ASCII; by its number where it is not (the text of a Windows
// without English resources, in its ANSI code page), or where there is none.
struct SystemTextCase {
  const char* name;
  const char* text;
  const char* reason;
};

class SystemTextTest : public testing::TestWithParam<SystemTextCase> {
 protected:
  void SetUp() override { Now = {}; }
};

TEST_P(SystemTextTest, NamesTheReason) {
  Now.message = GetParam().text;
  EXPECT_EQ(ReasonFor(ERROR_PIPE_LISTENING), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SystemTextTest,
    testing::Values(SystemTextCase{"English", "Pipe listening.\r\n", "Pipe listening"},
                    // "Канал ожидает." in Windows-1251.
                    SystemTextCase{"Russian",
                                   "\xCA\xE0\xED\xE0\xEB \xEE\xE6\xE8\xE4\xE0\xE5\xF2.\r\n",
                                   "Windows error 536"},
                    SystemTextCase{"None", "", "Windows error 536"}),
    CaseName());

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
