// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>

// What each platform supplies to the console layer (console_posix.cpp,
// console_windows.cpp). A failure in any of these ends the run through
// FailConsole with the system's reason.

// Sets up the standard handles; returns whether standard output is a terminal.
bool PreparePlatformConsole();

// Writes all `count` bytes to standard output, however many calls it takes.
void WriteAllToOutput(const char* bytes, std::size_t count);

// How many of `count` bytes belong to the line being discarded: up to and
// including the first line feed, or all of them. Sets `line_ended` when a
// line feed was among them.
std::size_t LinePart(const char* bytes, std::size_t count, bool& line_ended);
