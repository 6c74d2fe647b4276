// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>

// Between the console's shared layer (console.cpp) and each platform's
// primitives (console_posix.cpp, console_windows.cpp). The shared layer
// decides how a line is taken from each kind of input, and what follows each
// answer of a read or a write: how long to wait after "nothing yet", and when
// to stop. A platform says what its standard input is, makes the calls and
// says which of the answers below each system answer is. Each primitive
// checks its own calls and ends the run through FailConsole on a failure.
//
// Adding an input kind, or changing how one ends, touches these places and
// no others: the InputKind below; each platform's StandardInputKind (which
// inputs are of the kind) and ReadInput (which of its system answers are
// NothingYet or End for it); and console.cpp's DiscardInputLine (how a line
// is taken from it). The scripted platform of the tests plays each kind too.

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

// Writes up to `count` (at least one) bytes to standard output in one call,
// and returns how many it wrote, at least one; or 0 where the output says
// "not yet" (a full pipe left non-blocking by its opener), which the shared
// layer follows with WaitForOutput. A reader that has gone is reported as
// "Broken pipe" on every platform.
std::size_t WriteOutput(const char* bytes, std::size_t count);

// Called after WriteOutput wrote nothing: returns once the output may take
// bytes, or after `milliseconds` at most, so that an output whose readiness
// the system cannot tell is tried again before long.
void WaitForOutput(unsigned milliseconds);

// What standard input is, named for how exactly one line can be taken from
// it. Where the facts that decide a kind cannot be learnt, a platform answers
// Stream, which loses nothing. How a platform makes each read of a kind (a
// read that does not wait, say) is its own.
enum class InputKind : std::uint8_t {
  Seekable,      // bytes read past the line can be given back (GiveBackInput)
  LineTerminal,  // a read hands over what was typed up to Enter
  KeyTerminal,   // a read hands over the keys as they are typed; Enter may be a CR
  Packets,       // a read takes one whole packet; the rest of a packet read in part is lost
  Stream,        // bytes that cannot be given back (a pipe, a stream socket, a device):
                 // one byte per read
};

InputKind StandardInputKind();

// What a read of standard input, or a peek of its next packet, found.
enum class InputAnswer : std::uint8_t {
  Bytes,       // `count` bytes (at least one, but for an empty packet)
  NothingYet,  // nothing at the moment, and more may come
  End,         // nothing more will come: the end of input
  CannotPeek,  // PeekPacket only: the system will not look at the next packet
};

struct InputRead {
  InputAnswer Answer;
  std::size_t Count;
};

// Reads up to `count` bytes of standard input, which is of `kind`, into
// `bytes`. Where the input blocks the read waits in the system, and answers
// NothingYet only where the system says so without waiting (a non-blocking
// input, a stream that the platform reads without waiting, a terminal whose
// reads return at once, a zero-byte write or message that the writer sent). From Packets it takes
// one whole packet and answers its whole length, more than `count` where the packet did not fit and
// the rest of it was lost. Never answers CannotPeek.
InputRead ReadInput(InputKind kind, char* bytes, std::size_t count);

// Called after NothingYet: returns once standard input may have something to
// read or has ended, or after `milliseconds` at most, so that an input whose
// readiness the system reports late or not at all is read again before long.
// Where the system will not wait, a pause of `milliseconds`.
void WaitForInput(unsigned milliseconds);

// Looks at the next packet of a Packets input without taking it and without
// waiting: copies up to `count` bytes of it into `bytes` and answers its
// whole length (0 for an empty one), which may exceed `count`, or, where the
// system only says that the packet is longer than `count`, a larger length to
// look again with. NothingYet where no packet waits at the moment, End where
// the input has ended, CannotPeek where the system will not look.
InputRead PeekPacket(char* bytes, std::size_t count);

// Moves a Seekable input's position back by `count` bytes, to just past the
// line, and checks that it moved there: an input whose position did not move
// back fails the read rather than lose what followed the line.
void GiveBackInput(std::size_t count);

// The system's reason for an error code (errno, or GetLastError on Windows),
// in plain ASCII, so that it reads on any console; written into `reason`.
void DescribeSystemError(unsigned long error, char* reason, std::size_t size);
