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

// After "nothing yet" the wait is bounded, so that an input or output whose
// readiness the system tells late or never (a raw terminal waiting for VMIN
// bytes, a socket's low-water mark, a refused poll, a Windows pipe in
// no-wait mode) is tried again soon: 1 ms at first, twice as long each time
// nothing comes in between, never more than 64 ms. A wait neither spins nor
// answers late. Every loop that meets "nothing yet" (the read wait, the
// packets, the rest of a write) hands its answers to one of these, so
// that the cap and the return to 1 ms once bytes move are the same for all.
class Pause {
 public:
  // After a read or a peek of standard input.
  void AfterInput(InputAnswer answer) {
    if (const unsigned due = Due(answer == InputAnswer::NothingYet); due != 0) {
      WaitForInput(due);
    }
  }

  // After a write that took `written` bytes.
  void AfterOutput(std::size_t written) {
    if (const unsigned due = Due(written == 0); due != 0) {
      WaitForOutput(due);
    }
  }

 private:
  static constexpr unsigned Shortest = 1;
  static constexpr unsigned Longest = 64;

  // The milliseconds to wait after "nothing yet", each one in a row twice the
  // last up to the longest; none after any other answer, which starts the
  // next run of pauses from the shortest.
  unsigned Due(bool nothing_yet) {
    if (!nothing_yet) {
      next_ = Shortest;
      return 0;
    }
    const unsigned due = next_;
    next_ = next_ < Longest ? 2 * next_ : Longest;
    return due;
  }

  unsigned next_ = Shortest;
};

// Reads into `bytes`: Bytes or End. Every "nothing yet" is followed by a
// wait, so that no input can make the wait a busy loop.
InputRead ReadAfterWaiting(InputKind kind, char* bytes, std::size_t count) {
  Pause pause;
  for (;;) {
    const InputRead read = ReadInput(kind, bytes, count);
    pause.AfterInput(read.Answer);
    if (read.Answer != InputAnswer::NothingYet) {
      return read;
    }
  }
}

// A file: read in chunks, then give back what followed the line feed.
void DiscardGivingBack() {
  for (;;) {
    const InputRead read = ReadAfterWaiting(InputKind::Seekable, InputChunk, InputChunkSize);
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

// Wherever bytes read past the line cannot be given back, one byte per read:
// nothing past the line end is ever taken, and a read of one byte is whole
// against any other reader. `carriage_return_ends` for a terminal out of
// line mode, where Enter is a carriage return.
void DiscardByteByByte(InputKind kind, bool carriage_return_ends) {
  for (;;) {
    if (ReadAfterWaiting(kind, InputChunk, 1).Answer == InputAnswer::End) {
      return;
    }
    const char byte = InputChunk[0];
    if (byte == '\n' || (carriage_return_ends && byte == '\r')) {
      return;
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
    const InputRead read = ReadAfterWaiting(InputKind::LineTerminal, InputChunk, InputChunkSize);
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
  Pause pause;
  for (;;) {
    InputRead next{InputAnswer::CannotPeek, 0};
    if (can_peek) {
      next = PeekPacket(buffer.Bytes, buffer.Size);
      if (next.Answer == InputAnswer::End) {
        return;
      }
      can_peek = next.Answer != InputAnswer::CannotPeek;
      if (next.Answer == InputAnswer::Bytes && next.Count > buffer.Size) {
        HoldPacketsOf(buffer, next.Count);
        continue;
      }
    }
    if (next.Answer != InputAnswer::NothingYet) {
      next = ReadInput(InputKind::Packets, buffer.Bytes, buffer.Size);
    }
    pause.AfterInput(next.Answer);
    if (next.Answer == InputAnswer::NothingYet) {
      continue;
    }
    if (next.Answer == InputAnswer::End || next.Count > buffer.Size ||
        std::memchr(buffer.Bytes, '\n', next.Count) != nullptr) {
      return;
    }
  }
}

void DiscardWholePackets() {
  PacketBuffer buffer;
  TakeWholePackets(buffer);
  ReleasePackets(buffer);
}

// What a write did not take: the rest, however many writes it takes; a full
// output that says "not yet" is waited for, as an input is. Kept out of line,
// so that a write taken whole, as nearly every one is, pays nothing for it.
[[gnu::cold, gnu::noinline]] void WriteRest(const char* bytes, std::size_t count,
                                            std::size_t written) {
  Pause pause;
  for (;;) {
    pause.AfterOutput(written);
    bytes += written;
    count -= written;
    if (count == 0) {
      return;
    }
    written = WriteOutput(bytes, count);
  }
}

// Every byte, however many writes it takes. A write of nothing is not made:
// the platform's answer to it would say nothing of the output.
void WriteAllToOutput(const char* bytes, std::size_t count) {
  if (count == 0) {
    return;
  }
  const std::size_t written = WriteOutput(bytes, count);
  if (written != count) {
    WriteRest(bytes, count, written);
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
    case InputKind::Seekable:
      DiscardGivingBack();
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
    case InputKind::Stream:
      DiscardByteByByte(kind, false);
      return;
  }
}
