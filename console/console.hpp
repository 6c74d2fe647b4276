// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>

// The console: the process's standard output and standard input. Every
// operation here is checked where it is made; a failure reports itself on
// standard error in one line and ends the run with status 1.
//
// A write statement is one call of WriteBytes, WriteNumber or
// WriteByteOnItsOwn. On a terminal each goes out in a write of its own as it
// is made; elsewhere WriteBytes and WriteNumber collect in a buffer of the
// program's own until the next WriteByteOnItsOwn or the wait.

// Call once, first of all.
void PrepareConsole();

// One write statement: the bytes as they are.
void WriteBytes(const char* bytes, std::size_t count);

// One write statement: the number in plain decimal.
void WriteNumber(std::int32_t number);

// Writes whatever is waiting in the buffer, then the byte in a write of one
// byte of its own, checked before the caller goes on.
void WriteByteOnItsOwn(unsigned char byte);

// Writes whatever is waiting, then reads one line of standard input, every
// byte up to and including its line feed, and discards it in constant memory
// (but for a packet, which is held whole). From a file, a pipe or a stream
// socket not a byte more is taken: the next reader gets what follows the line
// feed (a pipe whose writer sends packets, which no reader can tell from a
// stream, drops the rest of each packet that a read takes a byte of). From
// packet sockets, every packet up to the one that holds the line feed. From a
// terminal the line is what the terminal delivered up to Enter. End of input
// ends the wait quietly, and so does a terminal that hangs up.
void DiscardInputLine();

// Writes whatever is waiting in the output buffer.
void FlushOutput();
