// SPDX-License-Identifier: MIT

#pragma once

// Included before console/console_windows.cpp in the seam test
// (tests/windows_seam_test.cpp): the Win32 calls whose answers a test
// scripts go to the scripted system below instead. Every other call, and
// GetLastError and SetLastError among them, is the real one. Each call
// answers as its Win32 documentation says it does.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace scripted_windows {

// One answer of ReadFile on a file or a pipe: its result and, where it
// failed, the error that GetLastError then gives. Bytes that do not fit the
// read are kept for the next read, as a pipe keeps them; a message-mode
// pipe says so with ERROR_MORE_DATA.
struct ReadAnswer {
  BOOL ok = TRUE;
  DWORD error = ERROR_SUCCESS;
  std::string bytes;
  bool message = false;  // a message of a message-mode pipe
};

// What a console's user did, as its input holds it: keys up to the end of
// a read (a line, CR LF at its end, in line mode; in another mode what was
// typed), or Ctrl+C, which cuts the read short.
struct Typed {
  std::string keys;
  bool ctrl_c = false;
};

// The Windows whose ReadFile answers a console read that Ctrl+C cut short.
enum class Version {
  Windows7,  // nothing, ERROR_OPERATION_ABORTED (as ReadConsoleA on every Windows)
  Windows8,  // nothing and no error, as at the end (STATUS_ALERTED, a success)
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

// What GetNamedPipeInfo says of a pipe: its end and buffer sizes, or the
// error it fails with.
struct PipeInfo {
  DWORD error = ERROR_SUCCESS;
  DWORD flags = 0;  // PIPE_SERVER_END, PIPE_TYPE_MESSAGE
  DWORD outgoing = 0;
  DWORD incoming = 0;
};

// One standard handle: what GetFileType and GetConsoleMode say of it.
struct Handle {
  DWORD file_type = FILE_TYPE_DISK;
  std::optional<DWORD> console_mode;  // none: no console (ERROR_INVALID_HANDLE)
  // A console's screen buffer (CONOUT$), whose mode GetConsoleMode tells,
  // and which no read takes (ERROR_INVALID_HANDLE).
  bool screen_buffer = false;
  // A pipe's: by default a client end in byte mode.
  PipeInfo pipe_info{ERROR_SUCCESS, 0, 4096, 4096};
};

struct System {
  Handle input;
  Handle output;
  Version version = Version::Windows8;
  bool peek_works = false;  // PeekNamedPipe on the input: a connected pipe
  LONGLONG position = 1000;
  std::deque<ReadAnswer> reads;  // a file's or a pipe's
  std::deque<Typed> typed;       // a console's
  std::deque<WriteAnswer> writes;
  std::vector<DWORD> write_sizes;  // each write's count, as asked
  std::deque<SeekAnswer> seeks;    // none left: every move is made where asked
  std::vector<unsigned> sleeps;    // each pause asked for, in milliseconds
  // FormatMessageA's text for every error; none: the real call's.
  std::optional<std::string> message;
};

// The system that the calls below answer from; a test sets it up.
extern System Now;

HANDLE GetStdHandle(DWORD which);
BOOL ReadFile(HANDLE file, LPVOID bytes, DWORD count, LPDWORD taken, LPOVERLAPPED overlapped);
BOOL ReadConsoleA(HANDLE console, LPVOID bytes, DWORD count, LPDWORD taken, LPVOID control);
BOOL WriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD taken, LPOVERLAPPED overlapped);
DWORD GetFileType(HANDLE file);
BOOL GetConsoleMode(HANDLE console, LPDWORD mode);
BOOL GetNamedPipeInfo(HANDLE pipe, LPDWORD flags, LPDWORD outgoing, LPDWORD incoming,
                      LPDWORD instances);
BOOL PeekNamedPipe(HANDLE pipe, LPVOID bytes, DWORD count, LPDWORD read, LPDWORD available,
                   LPDWORD left);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method);
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPSTR buffer,
                     DWORD size, va_list* arguments);
void Sleep(DWORD milliseconds);

}  // namespace scripted_windows

#define GetStdHandle scripted_windows::GetStdHandle
#define ReadFile scripted_windows::ReadFile
#define ReadConsoleA scripted_windows::ReadConsoleA
#define WriteFile scripted_windows::WriteFile
#define GetFileType scripted_windows::GetFileType
#define GetConsoleMode scripted_windows::GetConsoleMode
#define GetNamedPipeInfo scripted_windows::GetNamedPipeInfo
#define PeekNamedPipe scripted_windows::PeekNamedPipe
#define SetFilePointerEx scripted_windows::SetFilePointerEx
#define FormatMessageA scripted_windows::FormatMessageA
#define Sleep scripted_windows::Sleep
