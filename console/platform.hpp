// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>

// Between the console's shared layer (console.cpp) and each platform's
// primitives (console_posix.cpp, console_windows.cpp). The shared layer
// decides how a line is taken from each kind of input and what follows each
// answer of a read; a platform says what its standard input is, makes the
// calls and says which of the answers below each system answer is. Each
// primitive checks its own calls and ends the run through FailConsole on a
// failure.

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
// waiting where the output says "not yet". A reader that has gone is
// reported as "Broken pipe" on every platform.
void WriteAllToOutput(const char* bytes, std::size_t count);

// What standard input is, named for what taking exactly one line from it can
// do. Where the facts that decide a kind cannot be learnt, a platform answers
// Other, which loses nothing.
enum class InputKind : std::uint8_t {
  Seekable,      // bytes read past the line can be given back (GiveBackInput)
  Peekable,      // bytes can be looked at before they are taken (PeekInput)
  LineTerminal,  // a read hands over what was typed up to Enter
  KeyTerminal,   // a read hands over the keys as they are typed; Enter may be a CR
  Packets,       // a read takes one whole packet; the rest of a packet read in part is lost
  Other,         // none of these: read one byte at a time
};

InputKind StandardInputKind();

// What a read or a peek of standard input found.
enum class InputAnswer : std::uint8_t {
  Bytes,       // `count` bytes (at least one, but for an empty packet)
  NothingYet,  // nothing at the moment, and more may come
  End,         // nothing more will come: the end of input
  CannotPeek,  // PeekInput only: this input cannot be looked into
};

struct InputRead {
  InputAnswer Answer;
  std::size_t Count;
};

// Reads up to `count` bytes of standard input, which is of `kind`, into
// `bytes`. Where the input blocks the read waits in the system, and answers
// NothingYet only where the system says so without waiting (a non-blocking
// input, a terminal whose reads return at once, a zero-byte write or message
// that the writer sent). From Packets it takes one whole packet and answers
// its whole length, more than `count` where the packet did not fit and the
// rest of it was lost. Never answers CannotPeek.
InputRead ReadInput(InputKind kind, char* bytes, std::size_t count);

// Called after NothingYet: returns after a real wait, once standard input may
// have something to read or has ended, or, where the system has no way to
// wait for that, after a pause that grows on each call without bytes between.
void WaitForInput(InputKind kind);

// Looks at what waits on standard input (Peekable or Packets) without taking
// it and without waiting: copies up to `count` bytes of it into `bytes`.
// Answers NothingYet where nothing is waiting at the moment (a read then tells
// whether more will come), End where the input has ended, CannotPeek where
// the system will not look. Bytes: from Peekable, how many were copied; from
// Packets, the whole length of the next packet (0 for an empty one), which
// may exceed `count`, or, where the system only says that the packet is
// longer than `count`, a larger length to look again with.
InputRead PeekInput(InputKind kind, char* bytes, std::size_t count);

// InputBytesWaiting's answer where the system cannot say.
inline constexpr std::size_t UnknownCount = SIZE_MAX;

// How many bytes wait on a Peekable input at the moment, asked just before
// taking what a peek showed: fewer than the peek showed means that another
// reader took some in between.
std::size_t InputBytesWaiting();

// Moves a Seekable input's position back by `count` bytes, to just past the
// line.
void GiveBackInput(std::size_t count);

// The system's reason for an error code (errno, or GetLastError on Windows),
// in plain ASCII, so that it reads on any console; written into `reason`.
void DescribeSystemError(unsigned long error, char* reason, std::size_t size);
