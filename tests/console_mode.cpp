// SPDX-License-Identifier: MIT

// Runs a program with its console's input in the mode given, as a program
// run before it may leave the console, then puts the mode back:
//
//   console_mode MODE PROGRAM
//
// MODE is the input mode in hexadecimal (0 for raw). Exits with the
// program's status, or 2 where it cannot do what it was asked.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: console_mode MODE PROGRAM\n", stderr);
    return 2;
  }
  const auto mode = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 16));
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD old_mode = 0;
  if (GetConsoleMode(input, &old_mode) == FALSE || SetConsoleMode(input, mode) == FALSE) {
    std::fprintf(stderr, "console_mode: the console's mode cannot be set: error %lu\n",
                 GetLastError());
    return 2;
  }
  char command[32768];
  std::snprintf(command, sizeof command, "\"%s\"", argv[2]);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  DWORD status = 2;
  if (CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process) == FALSE) {
    std::fprintf(stderr, "console_mode: the program cannot start: error %lu\n", GetLastError());
  } else {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  SetConsoleMode(input, old_mode);
  return static_cast<int>(status);
}
