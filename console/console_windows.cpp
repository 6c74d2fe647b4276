// SPDX-License-Identifier: MIT

// The console's primitives on Windows: the standard output and input handles,
// used with the Win32 file calls and a console's own read, so that no C
// runtime translates a byte.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/platform.hpp"

namespace {

// The reasons that a console program meets, in the words the C library uses
// for them everywhere; 0 for any other.
int ErrnoFor(DWORD error) {
  switch (error) {
    // A reader that has gone, as a write meets it: closed, closing, or
    // disconnected by a named pipe's server. (A read takes the first and the
    // last for the end of its input, ERROR_NO_DATA for "nothing yet".)
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return 0;
  }
}

bool IsPlainAscii(const char* text) {
  for (; *text != '\0'; ++text) {
    if (static_cast<unsigned char>(*text) >= 0x80) {
      return false;
    }
  }
  return true;
}

[[noreturn]] void FailWithLastError(const char* operation) {
  char reason[256];
  DescribeSystemError(GetLastError(), reason, sizeof reason);
  FailConsole(operation, reason);
}

HANDLE Input() { return GetStdHandle(STD_INPUT_HANDLE); }

// The largest count one call takes.
DWORD CallSize(std::size_t count) {
  return count < 0x40000000 ? static_cast<DWORD>(count) : 0x40000000;
}

bool IsWriterGone(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

// A socket's reader that has gone, as a write to the socket meets it: the
// connection reset, ended or aborted. Reported as a broken pipe, the words
// of a pipe's reader that has gone.
bool IsSocketReaderGone(DWORD error) {
  return error == ERROR_NETNAME_DELETED || error == ERROR_CONNECTION_ABORTED ||
         error == ERROR_GRACEFUL_DISCONNECT;
}

// The console's input mode, learnt with its kind.
DWORD ConsoleInputMode = 0;

// A console is read with ReadConsoleA, which alone tells Ctrl+C from the end
// on every Windows: a read that Ctrl+C cut short comes back with nothing and
// ERROR_OPERATION_ABORTED, where ReadFile, since Windows 8, comes back with
// nothing and no reason, as it does at the end. ReadConsoleA hands Ctrl+Z
// over as the character it is; a read that begins with it is the end of
// input where the console processes its input, as ReadFile makes it.
InputRead ReadFromConsole(char* bytes, std::size_t count) {
  DWORD taken = 0;
  SetLastError(ERROR_SUCCESS);
  if (ReadConsoleA(Input(), bytes, CallSize(count), &taken, nullptr) == FALSE) {
    FailWithLastError(ReadError);
  }
  if (taken == 0) {
    // Ctrl+C, while the console's handler ends the process (or, where
    // Ctrl+C is ignored, the run goes on). Nothing for any other reason is
    // taken for the end, as a ReadFile of nothing is.
    return {GetLastError() == ERROR_OPERATION_ABORTED ? InputAnswer::NothingYet : InputAnswer::End,
            0};
  }
  if (bytes[0] == '\x1a' && (ConsoleInputMode & ENABLE_PROCESSED_INPUT) != 0) {
    return {InputAnswer::End, 0};
  }
  return {InputAnswer::Bytes, taken};
}

// A zero-byte read is "nothing yet" only where more may still come: on a
// pipe that is still connected (PeekNamedPipe works on it), where it was a
// writer's zero-byte write or message (a test shows the message under Wine).
// Anywhere else (a file, a socket, a Unix pipe under Wine, which
// PeekNamedPipe cannot look into) it is the end of input.
bool MoreMayCome() {
  return PeekNamedPipe(Input(), nullptr, 0, nullptr, nullptr, nullptr) != FALSE;
}

// The most one write to a pipe may carry, once a write found that the whole
// does not fit (0: no limit). A pipe in no-wait mode takes a message whole or
// not at all, and so does Wine's pipe in byte mode: a write longer than the
// pipe's buffer would never be taken. Written in pieces that fit, the output
// gets through.
DWORD OutputPieceLimit = 0;

// The buffer that the output's writes pass through, where it is a pipe; 0
// where the system does not say.
DWORD PipeBufferOfOutput() {
  DWORD flags = 0;
  DWORD outgoing = 0;
  DWORD incoming = 0;
  if (GetNamedPipeInfo(GetStdHandle(STD_OUTPUT_HANDLE), &flags, &outgoing, &incoming, nullptr) ==
      FALSE) {
    return 0;
  }
  // The sizes are the server's: its outgoing buffer, which a client's writes
  // pass through as the server's incoming one.
  return (flags & PIPE_SERVER_END) != 0 ? outgoing : incoming;
}

// After a write that wrote nothing: a pipe in no-wait mode whose buffer is
// full takes nothing until its reader reads, and is waited for (a reader that
// has gone fails the write instead). A write longer than the pipe's buffer
// is made in pieces from then on. Where the buffer cannot be learnt (the
// server's end of a pipe open for writing only may not ask), each write that
// took nothing halves the pieces, down to a byte, which fits once the reader
// reads. Anywhere else nothing written is a failure. Kept out of line, so
// that the writes of a normal run pay nothing for it.
[[gnu::cold, gnu::noinline]] void OutputTookNothing(DWORD count) {
  if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_PIPE) {
    SetLastError(ERROR_WRITE_FAULT);
    FailWithLastError(WriteError);
  }
  const DWORD buffer = PipeBufferOfOutput();
  if (buffer == 0 && count > 1) {
    OutputPieceLimit = count / 2;
  } else if (buffer != 0 && buffer < count) {
    OutputPieceLimit = buffer;
  }
}

}  // namespace

// Unmapped errors in the system's English words where it has them: its words
// in the user's language come in the ANSI code page (1251 on a Russian
// system), which a console of code page 866 shows as garbage.
void DescribeSystemError(unsigned long error, char* reason, std::size_t size) {
  if (const int mapped = ErrnoFor(error); mapped != 0) {
    std::snprintf(reason, size, "%s", std::strerror(mapped));
    return;
  }
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                      reason, static_cast<DWORD>(size), nullptr);
  // Without the full stop and line break the system's text may end in.
  DWORD end = length;
  while (end > 0 && std::strchr(".\r\n ", reason[end - 1]) != nullptr) {
    --end;
  }
  reason[end] = '\0';
  if (end == 0 || !IsPlainAscii(reason)) {
    std::snprintf(reason, size, "Windows error %lu", error);
  }
}

void KeepWriteFailuresReportable() {
  // Windows reports a vanished reader as a failed write already (the
  // reader-gone test shows it under Wine).
}

bool IsOutputTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != FALSE;
}

std::size_t WriteOutput(const char* bytes, std::size_t count) {
  DWORD size = CallSize(count);
  if (OutputPieceLimit != 0 && size > OutputPieceLimit) {
    size = OutputPieceLimit;
  }
  DWORD written = 0;
  if (WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, size, &written, nullptr) == FALSE) {
    if (IsSocketReaderGone(GetLastError())) {
      SetLastError(ERROR_BROKEN_PIPE);
    }
    FailWithLastError(WriteError);
  }
  if (written == 0) {
    OutputTookNothing(size);
  }
  return written;
}

// Nothing tells when a pipe in no-wait mode has room: a pause.
void WaitForOutput(unsigned milliseconds) { Sleep(milliseconds); }

InputKind StandardInputKind() {
  switch (GetFileType(Input())) {
    case FILE_TYPE_DISK: {
      // A file whose position cannot be moved is read a byte at a time.
      const LARGE_INTEGER here{};
      return SetFilePointerEx(Input(), here, nullptr, FILE_CURRENT) != FALSE ? InputKind::Seekable
                                                                             : InputKind::Stream;
    }
    case FILE_TYPE_PIPE:
      // A pipe in byte or message mode (a message read in part keeps its
      // rest for the next read), a socket, a Unix pipe under Wine: one byte
      // per read.
      return InputKind::Stream;
    default:
      break;
  }
  DWORD mode = 0;
  if (GetConsoleMode(Input(), &mode) != FALSE) {
    ConsoleInputMode = mode;
    return (mode & ENABLE_LINE_INPUT) != 0 ? InputKind::LineTerminal : InputKind::KeyTerminal;
  }
  return InputKind::Stream;
}

InputRead ReadInput(InputKind kind, char* bytes, std::size_t count) {
  if (kind == InputKind::LineTerminal || kind == InputKind::KeyTerminal) {
    return ReadFromConsole(bytes, count);
  }
  DWORD taken = 0;
  if (ReadFile(Input(), bytes, CallSize(count), &taken, nullptr) == FALSE) {
    const DWORD error = GetLastError();
    if (IsWriterGone(error)) {
      return {InputAnswer::End, 0};
    }
    // A pipe in no-wait mode, empty for now; the server's end of a named pipe
    // that no client has opened yet, which one may still open and write to.
    if (error == ERROR_NO_DATA || error == ERROR_PIPE_LISTENING) {
      return {InputAnswer::NothingYet, 0};
    }
    if (error != ERROR_MORE_DATA) {  // a message-mode pipe keeps the rest of the message
      FailWithLastError(ReadError);
    }
  }
  if (taken == 0) {
    return {MoreMayCome() ? InputAnswer::NothingYet : InputAnswer::End, 0};
  }
  return {InputAnswer::Bytes, taken};
}

// Only a read that did not wait said "nothing yet": a pipe's (no-wait mode,
// no client yet, a zero-byte message), which has no wait with a time limit,
// or a console read that Ctrl+C ended, whose next read waits in the system.
// A pause.
void WaitForInput(unsigned milliseconds) { Sleep(milliseconds); }

// No input of Windows comes in packets that lose their rest (a message-mode
// pipe hands a message over in parts): StandardInputKind never answers
// Packets, so the shared layer never calls this, and no test can.
InputRead PeekPacket(char* /*bytes*/, std::size_t /*count*/) {
  return {InputAnswer::CannotPeek, 0};
}

// A position that did not move back fails the read: what followed the line
// would be lost.
void GiveBackInput(std::size_t count) {
  const LARGE_INTEGER none{};
  LARGE_INTEGER here{};
  if (SetFilePointerEx(Input(), none, &here, FILE_CURRENT) == FALSE) {
    FailWithLastError(ReadError);
  }
  LARGE_INTEGER back{};
  back.QuadPart = -static_cast<LONGLONG>(count);
  LARGE_INTEGER moved{};
  if (SetFilePointerEx(Input(), back, &moved, FILE_CURRENT) == FALSE) {
    FailWithLastError(ReadError);
  }
  if (moved.QuadPart != here.QuadPart - static_cast<LONGLONG>(count)) {
    FailConsole(ReadError, "the input's position did not move back");
  }
}
