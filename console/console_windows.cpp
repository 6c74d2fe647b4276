// SPDX-License-Identifier: MIT

// The console's primitives on Windows: the standard output and input handles,
// used with the Win32 file calls, so that no C runtime translates a byte.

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

// Where the system has no way to wait (a non-blocking pipe, or a pipe whose
// wait came back without bytes), a pause: 1 ms at first, twice as long each time nothing
// comes in between, and never more than 64 ms, so that a wait neither spins
// nor answers late.
constexpr DWORD ShortestPause = 1;
constexpr DWORD LongestPause = 64;

void Pause(DWORD& pause) {
  Sleep(pause);
  pause = pause < LongestPause ? 2 * pause : LongestPause;
}

DWORD InputPause = ShortestPause;
DWORD OutputPause = ShortestPause;

// After a write that wrote nothing: a non-blocking pipe whose buffer is full
// takes nothing until its reader reads, so it is waited for (a reader that
// has gone fails the write instead). Anywhere else nothing written is a
// failure.
[[gnu::cold, gnu::noinline]] void WaitForOutputOrFail() {
  if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_PIPE) {
    SetLastError(ERROR_WRITE_FAULT);
    FailWithLastError(WriteError);
  }
  Pause(OutputPause);
}

// A zero-byte read is "nothing yet" only where more may still come: on a
// pipe that is still connected (PeekNamedPipe works on it), where it was a
// writer's zero-byte write or message (a test shows the message under Wine).
// Anywhere else (a file, a console after Ctrl+Z, a socket, a Unix pipe under
// Wine, which PeekNamedPipe cannot look into) it is the end of input.
bool MoreMayCome() { return InputBytesWaiting() != UnknownCount; }

bool IsWriterGone(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

// A pipe is waited for by a read of no bytes, which returns once bytes wait
// or the writer has gone, and takes nothing (an empty message at most). Where
// it comes back without bytes following, or answers at once (a non-blocking
// pipe), the wait is a pause before it is tried again, so that no pipe can
// make the wait a busy loop.
bool ZeroByteReadCameBack = false;

void WaitForPipe() {
  if (ZeroByteReadCameBack) {
    ZeroByteReadCameBack = false;
    Pause(InputPause);
    return;
  }
  DWORD taken = 0;
  char none = 0;
  if (ReadFile(Input(), &none, 0, &taken, nullptr) == FALSE) {
    const DWORD error = GetLastError();
    if (!IsWriterGone(error) && error != ERROR_MORE_DATA) {
      // ERROR_NO_DATA from a non-blocking pipe, empty for now; whatever else
      // this read answers, the next look tells what it means.
      Pause(InputPause);
      return;
    }
  }
  ZeroByteReadCameBack = true;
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

void WriteAllToOutput(const char* bytes, std::size_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, CallSize(count), &written, nullptr) ==
        FALSE) {
      FailWithLastError(WriteError);
    }
    if (written == 0) {
      WaitForOutputOrFail();
      continue;
    }
    OutputPause = ShortestPause;
    bytes += written;
    count -= written;
  }
}

InputKind StandardInputKind() {
  switch (GetFileType(Input())) {
    case FILE_TYPE_DISK: {
      // A file whose position cannot be moved is read a byte at a time.
      const LARGE_INTEGER here{};
      return SetFilePointerEx(Input(), here, nullptr, FILE_CURRENT) != FALSE ? InputKind::Seekable
                                                                             : InputKind::Other;
    }
    case FILE_TYPE_PIPE:
      // Also a socket, and a Unix pipe under Wine: their peek fails, and they
      // are read a byte at a time.
      return InputKind::Peekable;
    default:
      break;
  }
  DWORD mode = 0;
  if (GetConsoleMode(Input(), &mode) != FALSE) {
    return (mode & ENABLE_LINE_INPUT) != 0 ? InputKind::LineTerminal : InputKind::KeyTerminal;
  }
  return InputKind::Other;
}

InputRead ReadInput(InputKind /*kind*/, char* bytes, std::size_t count) {
  DWORD taken = 0;
  if (ReadFile(Input(), bytes, CallSize(count), &taken, nullptr) == FALSE) {
    const DWORD error = GetLastError();
    if (IsWriterGone(error)) {
      return {InputAnswer::End, 0};
    }
    if (error == ERROR_NO_DATA) {
      return {InputAnswer::NothingYet, 0};  // a non-blocking pipe, empty for now
    }
    if (error != ERROR_MORE_DATA) {  // a message-mode pipe keeps the rest of the message
      FailWithLastError(ReadError);
    }
  }
  if (taken == 0) {
    return {MoreMayCome() ? InputAnswer::NothingYet : InputAnswer::End, 0};
  }
  InputPause = ShortestPause;
  ZeroByteReadCameBack = false;
  return {InputAnswer::Bytes, taken};
}

// A console can be waited for as it is. Nothing else comes to this wait but
// a pipe that said "nothing yet".
void WaitForInput(InputKind kind) {
  if (kind != InputKind::LineTerminal && kind != InputKind::KeyTerminal) {
    WaitForPipe();
    return;
  }
  if (WaitForSingleObject(Input(), INFINITE) == WAIT_FAILED) {
    FailWithLastError(ReadError);
  }
}

// No input of Windows comes in packets that lose their rest (a message-mode
// pipe hands a message over in parts), so `kind` is always Peekable.
InputRead PeekInput(InputKind /*kind*/, char* bytes, std::size_t count) {
  DWORD seen = 0;
  if (PeekNamedPipe(Input(), bytes, CallSize(count), &seen, nullptr, nullptr) == FALSE) {
    // Wine's view of a Unix pipe, and a socket, cannot be looked into.
    return {IsWriterGone(GetLastError()) ? InputAnswer::End : InputAnswer::CannotPeek, 0};
  }
  if (seen == 0) {
    return {InputAnswer::NothingYet, 0};
  }
  ZeroByteReadCameBack = false;
  return {InputAnswer::Bytes, seen};
}

std::size_t InputBytesWaiting() {
  DWORD waiting = 0;
  if (PeekNamedPipe(Input(), nullptr, 0, nullptr, &waiting, nullptr) == FALSE) {
    return UnknownCount;
  }
  return waiting;
}

void GiveBackInput(std::size_t count) {
  LARGE_INTEGER back{};
  back.QuadPart = -static_cast<LONGLONG>(count);
  if (SetFilePointerEx(Input(), back, nullptr, FILE_CURRENT) == FALSE) {
    FailWithLastError(ReadError);
  }
}
