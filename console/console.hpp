#pragma once

#include <cstddef>
#include <cstdint>

// The console output stream is the process's standard output. Every operation
// here is checked where it is made; a failure ends the run through FailConsole.

// Makes standard output byte-exact and unbuffered on a terminal, so that every
// write statement reaches the screen at once, and turns a vanished reader or a
// file size limit into a reported write error instead of a fatal signal.
// Call once, before any other console operation.
void PrepareConsole();

// One write statement: the bytes as they are.
void WriteBytes(const char* bytes, std::size_t count);

// One write statement: the number in plain decimal.
void WriteNumber(std::int32_t number);

void FlushOutput();

// Reads one line of standard input, up to and including its line feed, and
// discards it in constant memory. End of input ends the wait quietly.
void DiscardInputLine();

// Reports "array-report: OPERATION: REASON" on standard error, where REASON is
// the system's text for errno, and exits with status 1.
[[noreturn]] void FailConsole(const char* operation);

inline constexpr char WriteError[] = "write error";
inline constexpr char ReadError[] = "read error";
