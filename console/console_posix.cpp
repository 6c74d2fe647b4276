// SPDX-License-Identifier: MIT

// The console on POSIX systems: file descriptors 1 and 0.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "console/console.hpp"
#include "console/platform.hpp"

namespace {

// Large enough that a long line takes few system calls, small enough to keep
// the program's memory what it is for an empty line.
constexpr std::size_t InputChunkSize = 16384;

char InputChunk[InputChunkSize];

[[noreturn]] void FailWithErrno(const char* operation) {
  FailConsole(operation, std::strerror(errno != 0 ? errno : EIO));
}

// read(2), again after an interruption; a failure ends the run.
std::size_t ReadInput(int descriptor, char* bytes, std::size_t count) {
  for (;;) {
    const ssize_t result = read(descriptor, bytes, count);
    if (result >= 0) {
      return static_cast<std::size_t>(result);
    }
    if (errno != EINTR) {
      FailWithErrno(ReadError);
    }
  }
}

// Takes exactly `count` bytes that are known to be waiting on standard input.
void ConsumeInput(std::size_t count) {
  while (count > 0) {
    const std::size_t taken =
        ReadInput(STDIN_FILENO, InputChunk, count < InputChunkSize ? count : InputChunkSize);
    if (taken == 0) {
      return;  // someone else took them
    }
    count -= taken;
  }
}

// Anything else, a character device or a terminal out of line mode among
// them: one byte per read, so nothing past the line feed is ever taken.
void DiscardByteByByte() {
  char byte = 0;
  while (ReadInput(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') {
  }
}

// A regular file, or a terminal in line mode: read in chunks. A file then
// gets back what followed the line feed; a terminal hands over at most one
// line per read, so there is never anything to give back.
void DiscardInChunks() {
  bool line_ended = false;
  while (!line_ended) {
    const std::size_t count = ReadInput(STDIN_FILENO, InputChunk, InputChunkSize);
    if (count == 0) {
      return;
    }
    const std::size_t excess = count - LinePart(InputChunk, count, line_ended);
    if (excess != 0 && lseek(STDIN_FILENO, -static_cast<off_t>(excess), SEEK_CUR) < 0) {
      FailWithErrno(ReadError);
    }
  }
}

// A stream socket: look at what is waiting, then take only the line's part.
void DiscardFromSocket() {
  bool line_ended = false;
  while (!line_ended) {
    const ssize_t count = recv(STDIN_FILENO, InputChunk, InputChunkSize, MSG_PEEK);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      FailWithErrno(ReadError);
    }
    if (count == 0) {
      return;
    }
    ConsumeInput(LinePart(InputChunk, static_cast<std::size_t>(count), line_ended));
  }
}

#ifdef __linux__
// A pipe or FIFO: tee(2) copies what is waiting into a pipe of the program's
// own without taking it; only the line's part is then read from the input.
// Returns false, having taken nothing, where tee(2) cannot be used.
bool DiscardFromPipe() {
  int copy[2];
  if (pipe2(copy, O_CLOEXEC) != 0) {
    return false;
  }
  bool line_ended = false;
  while (!line_ended) {
    const ssize_t count = tee(STDIN_FILENO, copy[1], InputChunkSize, 0);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EINVAL) {
        close(copy[0]);
        close(copy[1]);
        return false;
      }
      FailWithErrno(ReadError);
    }
    if (count == 0) {
      break;
    }
    std::size_t copied = 0;
    while (copied < static_cast<std::size_t>(count)) {
      copied += ReadInput(copy[0], InputChunk + copied, static_cast<std::size_t>(count) - copied);
    }
    ConsumeInput(LinePart(InputChunk, copied, line_ended));
  }
  close(copy[0]);
  close(copy[1]);
  return true;
}
#else
bool DiscardFromPipe() { return false; }
#endif

bool IsTerminalInLineMode() {
  termios settings{};
  return tcgetattr(STDIN_FILENO, &settings) == 0 && (settings.c_lflag & ICANON) != 0;
}

}  // namespace

bool PreparePlatformConsole() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  return isatty(STDOUT_FILENO) != 0;
}

void WriteAllToOutput(const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(STDOUT_FILENO, bytes, count);
    if (written <= 0) {
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written == 0) {
        errno = EIO;  // no progress, and no reason given
      }
      FailWithErrno(WriteError);
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

void DiscardInputLine() {
  struct stat input {};
  if (fstat(STDIN_FILENO, &input) != 0) {
    FailWithErrno(ReadError);
  }
  if (S_ISFIFO(input.st_mode)) {
    if (!DiscardFromPipe()) {
      DiscardByteByByte();
    }
  } else if (S_ISSOCK(input.st_mode)) {
    DiscardFromSocket();
  } else if (S_ISREG(input.st_mode) || IsTerminalInLineMode()) {
    DiscardInChunks();
  } else {
    DiscardByteByByte();
  }
}
