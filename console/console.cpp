// SPDX-License-Identifier: MIT

// What every platform shares: the output buffer, numbers, and how one line is
// taken from each kind of input. The system calls are the platform's
// (platform.hpp).

#include "console/console.hpp"

#include <array>
#include <charconv>
#include <cstring>

#include "console/platform.hpp"

namespace {

// Holds the listing off a terminal: each Russian byte flushes it, so what
// collects between two flushes is at most the 50 listing lines and a number.
constexpr std::size_t OutputBufferSize = 1024;

struct OutputBuffer {
  std::array<char, OutputBufferSize> Bytes;
  std::size_t Count;
  bool ToTerminal;
};

OutputBuffer Output{};

// Large enough that a long line takes few system calls, small enough to keep
// the program's memory what it is for an empty line.
constexpr std::size_t InputChunkSize = 16384;

char InputChunk[InputChunkSize];

std::size_t LinePart(const char* bytes, std::size_t count, bool& line_ended) {
  const void* const line_feed = std::memchr(bytes, '\n', count);
  line_ended = line_feed != nullptr;
  return line_ended ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - bytes) + 1
                    : count;
}

// Reads some bytes into the chunk; 0 only at the end of input. A read that
// takes nothing but is not the end ("nothing yet") is followed by another. A
// terminal out of line mode whose VMIN is 0 reads nothing while nothing is
// typed: there a zero-byte read is the end only once the terminal was ready.
std::size_t ReadSome(InputKind kind, std::size_t count) {
  bool waited = false;
  for (;;) {
    bool ended = true;
    const std::size_t taken = ReadInput(kind, InputChunk, count, ended);
    if (taken != 0) {
      return taken;
    }
    if (!ended) {
      continue;  // nothing yet: the next read waits
    }
    if (kind != InputKind::KeyTerminal || waited) {
      return 0;
    }
    WaitForInput();
    waited = true;
  }
}

// A file: read in chunks, then give back what followed the line feed.
void DiscardGivingBack() {
  bool line_ended = false;
  while (!line_ended) {
    const std::size_t taken = ReadSome(InputKind::File, InputChunkSize);
    if (taken == 0) {
      return;
    }
    const std::size_t excess = taken - LinePart(InputChunk, taken, line_ended);
    if (excess != 0) {
      GiveBackInput(excess);
    }
  }
}

// Takes `count` bytes that a peek showed waiting.
void TakeInput(InputKind kind, std::size_t count) {
  while (count > 0) {
    const std::size_t taken = ReadSome(kind, count < InputChunkSize ? count : InputChunkSize);
    if (taken == 0) {
      return;  // someone else took them
    }
    count -= taken;
  }
}

// Where reads take whatever they are given, one byte per read: nothing past
// the line end is ever taken. `carriage_return_ends` for a terminal out of
// line mode, where Enter is a carriage return.
void DiscardByteByByte(InputKind kind, bool carriage_return_ends) {
  for (;;) {
    if (ReadSome(kind, 1) == 0) {
      return;
    }
    const char byte = InputChunk[0];
    if (byte == '\n' || (carriage_return_ends && byte == '\r')) {
      return;
    }
  }
}

// A pipe or a stream socket: look at what is waiting, then take only the
// line's part. With nothing waiting, one byte is read, which waits for the
// writer or finds the end. False, having taken nothing more, where the input
// cannot be looked into.
bool DiscardByPeeking(InputKind kind) {
  bool line_ended = false;
  while (!line_ended) {
    const std::size_t seen = PeekInput(kind, InputChunk, InputChunkSize);
    if (seen == CannotPeek) {
      return false;
    }
    if (seen == 0) {
      if (ReadSome(kind, 1) == 0) {
        return true;
      }
      LinePart(InputChunk, 1, line_ended);
    } else {
      TakeInput(kind, LinePart(InputChunk, seen, line_ended));
    }
  }
  return true;
}

// A terminal or console in line mode: a read hands over what was typed up to
// Enter, line feeds typed inside the line (Ctrl+V Ctrl+J, Ctrl+J) included,
// and a terminal cannot take bytes back (the tests on a pseudo-terminal and
// on Wine's console show both). The line is every read until one ends in a
// line feed.
void DiscardTypedLine() {
  for (;;) {
    const std::size_t taken = ReadSome(InputKind::LineTerminal, InputChunkSize);
    if (taken == 0 || InputChunk[taken - 1] == '\n') {
      return;
    }
  }
}

// Packets cannot be taken in part without losing the rest of the packet: the
// packet that holds the line feed is taken whole.
void DiscardWholePackets() {
  bool line_ended = false;
  while (!line_ended) {
    const std::size_t taken = ReadSome(InputKind::Packets, InputChunkSize);
    if (taken == 0) {
      return;
    }
    LinePart(InputChunk, taken, line_ended);
  }
}

}  // namespace

void PrepareConsole() {
  KeepWriteFailuresReportable();
  Output.ToTerminal = IsOutputTerminal();
}

void WriteBytes(const char* bytes, std::size_t count) {
  if (Output.ToTerminal) {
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

void WriteByteOnItsOwn(unsigned char byte) {
  FlushOutput();
  const char single = static_cast<char>(byte);
  WriteAllToOutput(&single, 1);
}

void FlushOutput() {
  if (Output.Count != 0) {
    // Emptied first, so that the buffer never holds bytes already handed to
    // the system.
    const std::size_t count = Output.Count;
    Output.Count = 0;
    WriteAllToOutput(Output.Bytes.data(), count);
  }
}

void DiscardInputLine() {
  // Everything is on its way, and any write failure known, before the wait.
  FlushOutput();
  const InputKind kind = StandardInputKind();
  switch (kind) {
    case InputKind::File:
      DiscardGivingBack();
      return;
    case InputKind::Pipe:
    case InputKind::StreamSocket:
      if (!DiscardByPeeking(kind)) {
        DiscardByteByByte(kind, false);
      }
      return;
    case InputKind::LineTerminal:
      DiscardTypedLine();
      return;
    case InputKind::KeyTerminal:
      DiscardByteByByte(kind, true);
      return;
    case InputKind::Packets:
      DiscardWholePackets();
      return;
    case InputKind::Other:
      DiscardByteByByte(kind, false);
      return;
  }
}
