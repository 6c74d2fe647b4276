// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/platform.hpp"

// The console's platform played from a script: every function of
// console/platform.hpp, answering as the script says a system would, and
// recording each call that the shared layer (console/console.cpp) makes. A
// test executable links the shared layer with this instead of a real
// platform, so that states no real system can be made to show on demand
// (every split of the input into reads, "nothing yet" between any two, a
// refused peek, another reader between a peek and its take) are played
// against the shared policy.
namespace simulation {

// What happens at standard input, in order of time.
enum class Event : std::uint8_t {
  Bytes,     // these bytes arrive: for Packets one packet, for a LineTerminal
             // what one Enter hands over, elsewhere a writer's write
  Quiet,     // nothing arrives for a while: a read that does not wait, and any
             // peek, answers "nothing yet" until a wait lets time pass
  ZeroByte,  // a read here brings zero bytes that are not the end: a writer's
             // zero-byte write or message, a terminal read with VMIN 0; an
             // empty packet on Packets
  Failure,   // the read here fails
};

struct Step {
  Event event = Event::Bytes;
  std::string bytes;
};

struct Script {
  InputKind kind = InputKind::Peekable;
  std::vector<Step> steps;
  bool ends = true;                 // after the last step the input ends, or stays open forever
  bool reads_wait = true;           // a read at a Quiet step waits for what comes next, as a
                                    // blocking read does, or answers "nothing yet"
  bool messages = false;            // Peekable: a read or a peek stops at the end of a
                                    // writer's write (a message-mode pipe)
  bool packet_reads = false;        // Peekable: a read takes from one writer's write only and
                                    // loses what it leaves of it (a pipe in packet mode, which
                                    // shows as a pipe); a peek sees across writes
  bool can_peek = true;             // PeekInput answers CannotPeek where false
  bool knows_waiting = true;        // InputBytesWaiting answers UnknownCount where false
  bool tells_packet_length = true;  // a packet's peek says its whole length, or only that
                                    // it is longer than the buffer
  bool give_back_fails = false;
  bool output_is_terminal = false;
  bool write_fails = false;
  // Another reader takes `rival_takes` waiting bytes right after the peek that
  // shows bytes for the `rival_after_peek`-th time (from 0).
  std::size_t rival_after_peek = SIZE_MAX;
  std::size_t rival_takes = 0;
};

enum class Call : std::uint8_t {
  KeepWriteFailuresReportable,
  IsOutputTerminal,
  Write,
  Kind,
  Read,
  Wait,
  Peek,
  BytesWaiting,
  GiveBack,
};

struct CallRecord {
  Call call;
  std::size_t count;  // what was asked: bytes to read, peek, write or give back
  InputRead answer;   // of a Read or a Peek
};

enum class Ending : std::uint8_t {
  Returned,      // DiscardInputLine returned: the program exits 0
  Failed,        // FailConsole was called: the program exits 1
  StillWaiting,  // a read or a wait would wait forever: the input stays open
  CallLimit,     // more calls than the input can account for: a busy loop
};

struct Run {
  Ending ending = Ending::Returned;
  std::string failed_operation;
  std::string written;
  std::vector<CallRecord> calls;
  std::vector<std::string> taken;  // what each read took, in order (a packet whole)
  std::string rival_took;
  std::vector<std::string> left;  // what the next reader gets, piece by piece
};

// Plays the program's console from its start: prepares it, writes a short
// report, then waits for the line. `run` is reused between plays.
void Play(const Script& script, Run& run);

}  // namespace simulation
