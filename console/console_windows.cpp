// SPDX-License-Identifier: MIT

// The console on Windows: the standard output and input handles, used with
// the Win32 file calls, so that no C runtime translates a byte.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "console/console.hpp"
#include "console/platform.hpp"

namespace {

// Large enough that a long line takes few calls, small enough to keep the
// program's memory what it is for an empty line.
constexpr DWORD InputChunkSize = 16384;

char InputChunk[InputChunkSize];

// The reasons that a console program meets, in the words the C library uses
// for them everywhere; any other in the system's own words.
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

[[noreturn]] void FailWithLastError(const char* operation) {
  const DWORD error = GetLastError();
  if (const int mapped = ErrnoFor(error); mapped != 0) {
    FailConsole(operation, std::strerror(mapped));
  }
  char reason[256] = "Input/output error";
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, reason, sizeof reason, nullptr);
  // The system's text ends in a full stop and a line break.
  for (DWORD end = length; end > 0 && std::strchr(".\r\n ", reason[end - 1]) != nullptr; --end) {
    reason[end - 1] = '\0';
  }
  FailConsole(operation, reason);
}

HANDLE Input() { return GetStdHandle(STD_INPUT_HANDLE); }

// ReadFile; false at the end of input, which a pipe reports as broken.
bool ReadInput(char* bytes, DWORD count, DWORD& taken) {
  taken = 0;
  if (ReadFile(Input(), bytes, count, &taken, nullptr) == FALSE) {
    if (GetLastError() == ERROR_BROKEN_PIPE) {
      return false;
    }
    FailWithLastError(ReadError);
  }
  return taken != 0;
}

// LinePart (console.cpp) for the counts of the Win32 calls.
DWORD LinePart(const char* bytes, DWORD count, bool& line_ended) {
  return static_cast<DWORD>(::LinePart(bytes, count, line_ended));
}

// Anything else: one byte per read, so nothing past the line feed is taken.
void DiscardByteByByte() {
  char byte = 0;
  DWORD taken = 0;
  while (ReadInput(&byte, 1, taken) && byte != '\n') {
  }
}

// A file, or a console in line mode: read in chunks. A file then gets its
// pointer put back just past the line feed; a console hands over at most one
// line per read, so there is never anything to give back.
void DiscardInChunks() {
  bool line_ended = false;
  DWORD taken = 0;
  while (!line_ended && ReadInput(InputChunk, InputChunkSize, taken)) {
    const DWORD excess = taken - LinePart(InputChunk, taken, line_ended);
    LARGE_INTEGER back{};
    back.QuadPart = -static_cast<LONGLONG>(excess);
    if (excess != 0 && SetFilePointerEx(Input(), back, nullptr, FILE_CURRENT) == FALSE) {
      FailWithLastError(ReadError);
    }
  }
}

// A pipe: look at what is waiting, then take only the line's part. With
// nothing waiting, one byte is read, which waits for the writer. A pipe that
// cannot be looked into (Wine's view of a Unix pipe) is read byte by byte;
// a real read failure shows there.
void DiscardFromPipe() {
  bool line_ended = false;
  while (!line_ended) {
    DWORD seen = 0;
    if (PeekNamedPipe(Input(), InputChunk, InputChunkSize, &seen, nullptr, nullptr) == FALSE) {
      if (GetLastError() != ERROR_BROKEN_PIPE) {
        DiscardByteByByte();
      }
      return;
    }
    DWORD wanted = seen == 0 ? 1 : LinePart(InputChunk, seen, line_ended);
    while (wanted > 0) {
      DWORD taken = 0;
      if (!ReadInput(InputChunk, wanted, taken)) {
        return;
      }
      wanted -= taken;
      if (seen == 0) {
        LinePart(InputChunk, taken, line_ended);
      }
    }
  }
}

bool IsConsoleInLineMode() {
  DWORD mode = 0;
  return GetConsoleMode(Input(), &mode) != FALSE && (mode & ENABLE_LINE_INPUT) != 0;
}

}  // namespace

bool PreparePlatformConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != FALSE;
}

void WriteAllToOutput(const char* bytes, std::size_t count) {
  while (count > 0) {
    const DWORD piece = count < 0x40000000 ? static_cast<DWORD>(count) : 0x40000000;
    DWORD written = 0;
    if (WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, piece, &written, nullptr) == FALSE) {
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

void DiscardInputLine() {
  switch (GetFileType(Input())) {
    case FILE_TYPE_DISK:
      DiscardInChunks();
      break;
    case FILE_TYPE_PIPE:
      DiscardFromPipe();
      break;
    default:
      if (IsConsoleInLineMode()) {
        DiscardInChunks();
      } else {
        DiscardByteByByte();
      }
  }
}
