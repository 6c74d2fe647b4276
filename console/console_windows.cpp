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
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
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

// A writer's zero-byte write reaches a pipe's reader as a zero-byte read (a
// test shows it on a message-mode pipe under Wine; for other pipes it is
// assumed), so only ERROR_BROKEN_PIPE ends a pipe's input. On a file zero
// bytes is its end; on a console, Ctrl+Z (both assumed).
bool ZeroByteReadEndsInput(InputKind kind) { return kind != InputKind::Pipe; }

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
      SetLastError(ERROR_WRITE_FAULT);
      FailWithLastError(WriteError);
    }
    bytes += written;
    count -= written;
  }
}

InputKind StandardInputKind() {
  switch (GetFileType(Input())) {
    case FILE_TYPE_DISK:
      return InputKind::File;
    case FILE_TYPE_PIPE:
      return InputKind::Pipe;
    default:
      break;
  }
  DWORD mode = 0;
  if (GetConsoleMode(Input(), &mode) != FALSE) {
    return (mode & ENABLE_LINE_INPUT) != 0 ? InputKind::LineTerminal : InputKind::KeyTerminal;
  }
  return InputKind::Other;
}

std::size_t ReadInput(InputKind kind, char* bytes, std::size_t count, bool& ended) {
  DWORD taken = 0;
  ended = false;
  if (ReadFile(Input(), bytes, CallSize(count), &taken, nullptr) == FALSE) {
    switch (GetLastError()) {
      case ERROR_BROKEN_PIPE:  // the end of a pipe's input
        ended = true;
        return 0;
      case ERROR_MORE_DATA:  // a message-mode pipe keeps the rest of the message
        return taken;
      default:
        FailWithLastError(ReadError);
    }
  }
  ended = taken == 0 && ZeroByteReadEndsInput(kind);
  return taken;
}

void WaitForInput() {
  if (WaitForSingleObject(Input(), INFINITE) == WAIT_FAILED) {
    FailWithLastError(ReadError);
  }
}

std::size_t PeekInput(InputKind /*kind*/, char* bytes, std::size_t count) {
  DWORD seen = 0;
  if (PeekNamedPipe(Input(), bytes, CallSize(count), &seen, nullptr, nullptr) == FALSE) {
    // At the end a read says so. Anything else is taken for a pipe that
    // cannot be looked into, as Wine's view of a Unix pipe is assumed to be.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : CannotPeek;
  }
  return seen;
}

void GiveBackInput(std::size_t count) {
  LARGE_INTEGER back{};
  back.QuadPart = -static_cast<LONGLONG>(count);
  if (SetFilePointerEx(Input(), back, nullptr, FILE_CURRENT) == FALSE) {
    FailWithLastError(ReadError);
  }
}
