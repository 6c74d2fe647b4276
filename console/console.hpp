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

// Writes whatever is waiting, then reads one line of standard input, up to
// and including its line feed, and discards it in constant memory (but for a
// packet, which is held whole), taking nothing past it that the input could
// keep for the next reader; what that is for each kind of input is
// array-report(1)'s STANDARD INPUT. End of input ends the wait quietly.
void DiscardInputLine();

// Writes whatever is waiting in the output buffer.
void FlushOutput();
