// SPDX-License-Identifier: MIT

#include "console/console.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/platform.hpp"

namespace {

constexpr char ProgramName[] = "array-report";

// A whole report (at most about 900 bytes) fits, so off a terminal the
// listing leaves in one write.
constexpr std::size_t OutputBufferSize = 1024;

struct OutputBuffer {
  std::array<char, OutputBufferSize> Bytes;
  std::size_t Count;
  bool AtOnce;  // standard output is a terminal
};

OutputBuffer Output{};

}  // namespace

void PrepareConsole() { Output.AtOnce = PreparePlatformConsole(); }

void WriteBytes(const char* bytes, std::size_t count) {
  if (Output.AtOnce) {
    WriteAllToOutput(bytes, count);
    return;
  }
  if (count > Output.Bytes.size() - Output.Count) {
    FlushOutput();
    if (count > Output.Bytes.size()) {
      WriteAllToOutput(bytes, count);
      return;
    }
  }
  std::memcpy(Output.Bytes.data() + Output.Count, bytes, count);
  Output.Count += count;
}

void WriteNumber(std::int32_t number) {
  std::array<char, 16> digits{};
  const char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
  WriteBytes(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void WriteByteAtOnce(unsigned char byte) {
  FlushOutput();
  const char single = static_cast<char>(byte);
  WriteAllToOutput(&single, 1);
}

void FlushOutput() {
  if (Output.Count != 0) {
    // Emptied first: after a failure nothing is left to write again.
    const std::size_t count = Output.Count;
    Output.Count = 0;
    WriteAllToOutput(Output.Bytes.data(), count);
  }
}

std::size_t LinePart(const char* bytes, std::size_t count, bool& line_ended) {
  const void* const line_feed = std::memchr(bytes, '\n', count);
  line_ended = line_feed != nullptr;
  return line_ended ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - bytes) + 1
                    : count;
}

void FailConsole(const char* operation, const char* reason) {
  std::fprintf(stderr, "%s: %s: %s\n", ProgramName, operation, reason);
  // Leave at once: there is nothing to clean up, and a normal exit would only
  // flush streams the program does not use.
  std::_Exit(1);
}
