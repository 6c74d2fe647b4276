// SPDX-License-Identifier: MIT

// What every platform shares: the output buffer, numbers, and how one line is
// taken from each kind of input. The system calls, and what each of their
// answers means, are the platform's (platform.hpp).

#include "console/console.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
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

// Where a packet is read whole: the chunk, or a larger buffer once a packet
// longer than the chunk comes. It grows with the longest packet, which the
// system bounds, and never with a stream. (Released by hand: a destructor
// would link the C++ unwinder into the program.)
struct PacketBuffer {
  char* Bytes = InputChunk;
  std::size_t Size = InputChunkSize;
};

void ReleasePackets(PacketBuffer& buffer) {
  if (buffer.Bytes != InputChunk) {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
    std::free(buffer.Bytes);
  }
  buffer = {};
}

// malloc, not new: a failed allocation ends the run in the program's own
// failure line.
void HoldPacketsOf(PacketBuffer& buffer, std::size_t length) {
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
  void* const larger = std::malloc(length);
  if (larger == nullptr) {
    FailConsole(ReadError, std::strerror(ENOMEM));
  }
  ReleasePackets(buffer);
  buffer.Bytes = static_cast<char*>(larger);
  buffer.Size = length;
}

std::size_t LinePart(const char* bytes, std::size_t count, bool& line_ended) {
  const void* const line_feed = std::memchr(bytes, '\n', count);
  line_ended = line_feed != nullptr;
  return line_ended ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - bytes) + 1
                    : count;
}

// Reads into the chunk: Bytes or End. Every "nothing yet" is followed by a
// wait, so that no input can make the wait a busy loop.
InputRead ReadAfterWaiting(InputKind kind, std::size_t count) {
  for (;;) {
    const InputRead read = ReadInput(kind, InputChunk, count);
    if (read.Answer != InputAnswer::NothingYet) {
      return read;
    }
    WaitForInput(kind);
  }
}

// A file: read in chunks, then give back what followed the line feed.
void DiscardGivingBack() {
  for (;;) {
    const InputRead read = ReadAfterWaiting(InputKind::Seekable, InputChunkSize);
    if (read.Answer == InputAnswer::End) {
      return;
    }
    bool line_ended = false;
    const std::size_t excess = read.Count - LinePart(InputChunk, read.Count, line_ended);
    if (line_ended) {
      if (excess != 0) {
        GiveBackInput(excess);
      }
      return;
    }
  }
}

// Where reads take whatever they are given, one byte per read: nothing past
// the line end is ever taken. `carriage_return_ends` for a terminal out of
// line mode, where Enter is a carriage return.
void DiscardByteByByte(InputKind kind, bool carriage_return_ends) {
  for (;;) {
    if (ReadAfterWaiting(kind, 1).Answer == InputAnswer::End) {
      return;
    }
    const char byte = InputChunk[0];
    if (byte == '\n' || (carriage_return_ends && byte == '\r')) {
      return;
    }
  }
}

// A pipe or a stream socket: look at what is waiting, then take only the
// line's part of it, and judge what was taken, not what was seen. Nothing is
// ever read that a peek has not shown: a pipe in packet mode shows as a pipe,
// and a read there loses the rest of the packet it reads from. With nothing
// waiting, a wait, then another look. With fewer bytes waiting than were seen
// (another reader took some), another look; where that happens again at
// once, one byte is taken, so that no answer of the system can make the look
// a loop. False, having taken nothing more, where the input cannot be looked
// into.
bool DiscardByPeeking() {
  bool looked_again = false;
  for (;;) {
    const InputRead peek = PeekInput(InputKind::Peekable, InputChunk, InputChunkSize);
    if (peek.Answer == InputAnswer::CannotPeek) {
      return false;
    }
    if (peek.Answer == InputAnswer::End) {
      return true;
    }
    if (peek.Answer == InputAnswer::NothingYet || peek.Count == 0) {
      WaitForInput(InputKind::Peekable);
      continue;
    }
    bool line_ended = false;
    std::size_t take = LinePart(InputChunk, peek.Count, line_ended);
    if (InputBytesWaiting() < peek.Count) {
      if (!looked_again) {
        looked_again = true;
        continue;
      }
      take = 1;
    }
    looked_again = false;
    const InputRead taken = ReadInput(InputKind::Peekable, InputChunk, take);
    if (taken.Answer == InputAnswer::NothingYet) {
      WaitForInput(InputKind::Peekable);
      continue;
    }
    if (taken.Answer == InputAnswer::End) {
      return true;
    }
    LinePart(InputChunk, taken.Count, line_ended);
    if (line_ended) {
      return true;
    }
  }
}

// A terminal or console in line mode: a read hands over what was typed up to
// Enter, line feeds typed inside the line (Ctrl+V Ctrl+J, Ctrl+J) included,
// and a terminal cannot take bytes back (the tests on a pseudo-terminal and
// on Wine's console show both). The line is every read until one ends in a
// line feed.
void DiscardTypedLine() {
  for (;;) {
    const InputRead read = ReadAfterWaiting(InputKind::LineTerminal, InputChunkSize);
    if (read.Answer == InputAnswer::End || InputChunk[read.Count - 1] == '\n') {
      return;
    }
  }
}

// Packets cannot be taken in part without losing the rest of the packet: each
// is measured by a peek and read whole, however long, and the one that holds
// the line feed is the last taken. An empty packet is a packet like any
// other. Where the input cannot be looked into, packets are read into the
// buffer as it is; one longer than that is taken for the line's last, since
// its unseen rest may have held the line feed.
void TakeWholePackets(PacketBuffer& buffer) {
  bool can_peek = true;
  for (;;) {
    if (can_peek) {
      const InputRead peek = PeekInput(InputKind::Packets, buffer.Bytes, buffer.Size);
      if (peek.Answer == InputAnswer::NothingYet) {
        WaitForInput(InputKind::Packets);
        continue;
      }
      if (peek.Answer == InputAnswer::End) {
        return;
      }
      if (peek.Answer == InputAnswer::CannotPeek) {
        can_peek = false;
      } else if (peek.Count > buffer.Size) {
        HoldPacketsOf(buffer, peek.Count);
        continue;
      }
    }
    const InputRead taken = ReadInput(InputKind::Packets, buffer.Bytes, buffer.Size);
    if (taken.Answer == InputAnswer::NothingYet) {
      WaitForInput(InputKind::Packets);
      continue;
    }
    if (taken.Answer == InputAnswer::End || taken.Count > buffer.Size ||
        std::memchr(buffer.Bytes, '\n', taken.Count) != nullptr) {
      return;
    }
  }
}

void DiscardWholePackets() {
  PacketBuffer buffer;
  TakeWholePackets(buffer);
  ReleasePackets(buffer);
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
    case InputKind::Seekable:
      DiscardGivingBack();
      return;
    case InputKind::Peekable:
      if (!DiscardByPeeking()) {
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
