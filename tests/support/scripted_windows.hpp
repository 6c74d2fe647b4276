// SPDX-License-Identifier: MIT

#pragma once

// Included before console/console_windows.cpp in the seam test
// (tests/windows_seam_test.cpp): the Win32 calls whose answers a test
// scripts go to the scripted system below instead. Every other call, and
// GetLastError, SetLastError and FormatMessageA among them, is the real one.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace scripted_windows {

// One answer of a call: its result and, where it failed or says why it took
// nothing, the error that GetLastError then gives.
struct ReadAnswer {
  BOOL ok = TRUE;
  DWORD error = ERROR_SUCCESS;
  std::string bytes;
};

struct WriteAnswer {
  BOOL ok = TRUE;
  DWORD error = ERROR_SUCCESS;
  DWORD taken = 0;
};

// A move of the file position: refused with `error`, or made, landing
// `off` bytes from where it was asked to go.
struct SeekAnswer {
  BOOL ok = TRUE;
  DWORD error = ERROR_SUCCESS;
  LONGLONG off = 0;
};

struct System {
  DWORD file_type = FILE_TYPE_DISK;
  std::optional<DWORD> console_mode;  // none: GetConsoleMode fails
  bool peek_works = false;            // PeekNamedPipe: a connected pipe
  LONGLONG position = 1000;
  std::deque<ReadAnswer> reads;
  std::deque<WriteAnswer> writes;
  std::deque<SeekAnswer> seeks;  // none left: every move is made where asked
  std::vector<unsigned> sleeps;  // each pause asked for, in milliseconds
};

// The system that the calls below answer from; a test sets it up.
extern System Now;

BOOL ReadFile(HANDLE file, LPVOID bytes, DWORD count, LPDWORD taken, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD taken, LPOVERLAPPED overlapped);
DWORD GetFileType(HANDLE file);
BOOL GetConsoleMode(HANDLE console, LPDWORD mode);
BOOL GetNamedPipeInfo(HANDLE pipe, LPDWORD flags, LPDWORD outgoing, LPDWORD incoming,
                      LPDWORD instances);
BOOL PeekNamedPipe(HANDLE pipe, LPVOID bytes, DWORD count, LPDWORD read, LPDWORD available,
                   LPDWORD left);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method);
void Sleep(DWORD milliseconds);

}  // namespace scripted_windows

#define ReadFile scripted_windows::ReadFile
#define WriteFile scripted_windows::WriteFile
#define GetFileType scripted_windows::GetFileType
#define GetConsoleMode scripted_windows::GetConsoleMode
#define GetNamedPipeInfo scripted_windows::GetNamedPipeInfo
#define PeekNamedPipe scripted_windows::PeekNamedPipe
#define SetFilePointerEx scripted_windows::SetFilePointerEx
#define Sleep scripted_windows::Sleep
