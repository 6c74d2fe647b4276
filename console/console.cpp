#include "console/console.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#include <csignal>
#endif

namespace {

constexpr char ProgramName[] = "array-report";
constexpr std::size_t StreamBufferSize = 4096;

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

#ifdef _WIN32
// Text mode would turn each LF into CR LF and end input at Ctrl+Z.
void SetBinaryMode(std::FILE* stream, const char* operation) {
  if (_setmode(_fileno(stream), _O_BINARY) == -1) {
    FailConsole(operation);
  }
}
#endif

}  // namespace

void PrepareConsole() {
#ifdef _WIN32
  SetBinaryMode(stdout, WriteError);
#else
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // Buffers of the program's own spare stdio the fstat and ioctl calls it
  // would make to size its own (and Windows' BUFSIZ is only 512 bytes).
  static char output_buffer[StreamBufferSize];
  const int output_mode = IsTerminal(stdout) ? _IONBF : _IOFBF;
  if (std::setvbuf(stdout, output_buffer, output_mode, sizeof output_buffer) != 0) {
    FailConsole(WriteError);
  }
  static char input_buffer[StreamBufferSize];
  if (std::setvbuf(stdin, input_buffer, _IOFBF, sizeof input_buffer) != 0) {
    FailConsole(ReadError);
  }
  // isatty leaves ENOTTY behind; no later failure should inherit it.
  errno = 0;
}

void WriteBytes(const char* bytes, std::size_t count) {
  if (std::fwrite(bytes, 1, count, stdout) != count) {
    FailConsole(WriteError);
  }
}

void WriteNumber(std::int32_t number) {
  std::array<char, 16> digits{};
  const char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
  WriteBytes(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void FlushOutput() {
  if (std::fflush(stdout) == EOF) {
    FailConsole(WriteError);
  }
}

void DiscardInputLine() {
#ifdef _WIN32
  SetBinaryMode(stdin, ReadError);
#endif
  int character = 0;
  do {
    character = std::getchar();
  } while (character != EOF && character != '\n');
  if (std::ferror(stdin) != 0) {
    FailConsole(ReadError);
  }
}

void FailConsole(const char* operation) {
  int error = errno != 0 ? errno : EIO;
#ifdef _WIN32
  // The C runtime reports a write to a pipe whose reader has gone as EINVAL.
  const DWORD system_error = GetLastError();
  if (error == EINVAL && (system_error == ERROR_NO_DATA || system_error == ERROR_BROKEN_PIPE)) {
    error = EPIPE;
  }
#endif
  std::fprintf(stderr, "%s: %s: %s\n", ProgramName, operation, std::strerror(error));
  // Leave at once: a normal exit would try again to flush what just failed.
  std::_Exit(1);
}
