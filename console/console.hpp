// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>

// The console: the process's standard output and standard input. Every
// operation here is checked where it is made; a failure ends the run through
// FailConsole. The interface is the same on every platform; console.cpp holds
// what all platforms share, console_posix.cpp or console_windows.cpp the rest.

// Turns a vanished reader or a file size limit into a reported write error
// instead of a fatal signal, and notes whether standard output is a terminal:
// there every write statement goes out at once; elsewhere the output waits in
// a buffer of the program's own until a flush. Call once, first of all.
void PrepareConsole();

// One write statement: the bytes as they are.
void WriteBytes(const char* bytes, std::size_t count);

// One write statement: the number in plain decimal.
void WriteNumber(std::int32_t number);

// Writes whatever is waiting, then the byte on its own, in one write of one
// byte, checked before the caller goes on.
void WriteByteAtOnce(unsigned char byte);

// Writes whatever is waiting in the output buffer.
void FlushOutput();

// Reads one line of standard input, every byte up to and including its line
// feed, and discards it in constant memory. Not a byte more is taken: the
// next reader of the same input gets what follows the line feed. End of input
// ends the wait quietly.
void DiscardInputLine();

// Reports "array-report: OPERATION: REASON" on standard error and exits with
// status 1.
[[noreturn]] void FailConsole(const char* operation, const char* reason);

inline constexpr char WriteError[] = "write error";
inline constexpr char ReadError[] = "read error";
