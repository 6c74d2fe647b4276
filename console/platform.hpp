// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>

// Between the console's shared layer (console.cpp) and each platform's
// primitives (console_posix.cpp, console_windows.cpp). The shared layer
// decides how a line is taken from each kind of input; a platform only says
// what its standard input is and makes the calls. Each primitive checks its
// own calls and ends the run through FailConsole on a failure.

// ---- What the platforms may call ----

// Reports "array-report: OPERATION: REASON" on standard error and exits with
// status 1 (console_failure.cpp).
[[noreturn]] void FailConsole(const char* operation, const char* reason);

inline constexpr char WriteError[] = "write error";
inline constexpr char ReadError[] = "read error";

// ---- What each platform supplies ----

// Makes a vanished reader or a file size limit a failed write that the
// program reports, where the platform would otherwise end it by a signal.
void KeepWriteFailuresReportable();

bool IsOutputTerminal();

// Writes all `count` bytes to standard output, however many calls it takes,
// waiting where the output says "not yet".
void WriteAllToOutput(const char* bytes, std::size_t count);

// What standard input is, as far as taking exactly one line from it goes.
enum class InputKind : std::uint8_t {
  File,          // seekable: bytes read past the line can be given back
  Pipe,          // a pipe or FIFO of bytes, which may be peeked into
  StreamSocket,  // a socket of bytes, which may be peeked into
  LineTerminal,  // a terminal or console that hands over a line at Enter
  KeyTerminal,   // a terminal or console that hands over each key
  Packets,       // reads take whole packets: datagram or packet sockets, packet pipes
  Other,         // anything else: read a byte at a time
};

InputKind StandardInputKind();

// Reads up to `count` bytes of standard input, which is of `kind`, into
// `bytes`, waiting where the input says "not yet"; returns how many were
// taken. When none were, `ended` tells the end of input from a read that only
// brought nothing.
std::size_t ReadInput(InputKind kind, char* bytes, std::size_t count, bool& ended);

// Waits until standard input has something to read or has ended.
void WaitForInput();

// PeekInput's answer where the input cannot be looked into.
inline constexpr std::size_t CannotPeek = SIZE_MAX;

// Copies up to `count` bytes waiting on a Pipe or StreamSocket into `bytes`
// without taking them. Returns how many, 0 when nothing is waiting (a read
// then tells whether more will come), or CannotPeek.
std::size_t PeekInput(InputKind kind, char* bytes, std::size_t count);

// Moves a File's position back by `count` bytes, to just past the line.
void GiveBackInput(std::size_t count);

// The system's reason for an error code (errno, or GetLastError on Windows),
// in plain ASCII, so that it reads on any console; written into `reason`.
void DescribeSystemError(unsigned long error, char* reason, std::size_t size);
