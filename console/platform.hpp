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
