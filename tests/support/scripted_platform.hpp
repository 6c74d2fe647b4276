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
// refused peek, an output that takes a few bytes at a time) are played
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

// One write statement of the report (console/console.hpp).
enum class Statement : std::uint8_t { Bytes, Number, ByteOnItsOwn };

struct ReportPart {
  Statement statement = Statement::Bytes;
  std::string bytes;        // Bytes; ByteOnItsOwn: its one byte
  std::int32_t number = 0;  // Number
};

// What standard output answers to one write, in order of time.
enum class Output : std::uint8_t {
  NotYet,  // "not yet" to every write until a wait lets time pass
  Takes,   // the write takes at most `most` bytes
  Fails,   // the write fails
};

struct OutputStep {
  Output answer = Output::Takes;
  std::size_t most = 0;
};

struct Script {
  InputKind kind = InputKind::Stream;
  std::vector<Step> steps;
  bool ends = true;                 // after the last step the input ends, or stays open forever
  bool reads_wait = true;           // a read at a Quiet step waits for what comes next, as a
                                    // blocking read does, or answers "nothing yet"
  bool messages = false;            // Stream: a read stops at the end of a writer's write (a
                                    // message-mode pipe)
  bool packet_reads = false;        // Stream: a read takes from one writer's write only and
                                    // loses what it leaves of it (a pipe in packet mode, which
                                    // shows as a pipe)
  bool can_peek = true;             // Packets: PeekPacket answers CannotPeek where false
  bool tells_packet_length = true;  // Packets: a peek says a packet's whole length, or only
                                    // that it is longer than the buffer
  std::size_t told_length = 0;      // Packets: where not 0, the length a peek tells of every
                                    // packet longer than the buffer, whatever it is
  bool give_back_fails = false;
  bool output_is_terminal = false;
  // The report written before the wait; by default a short one.
  std::vector<ReportPart> report = {
      {Statement::Bytes, "report ", 0}, {Statement::Number, {}, 42}, {Statement::Bytes, "\n", 0}};
  // The output's answers to the writes in order; past the last, each write
  // takes all it is given.
  std::vector<OutputStep> output;
};

enum class Call : std::uint8_t {
  KeepWriteFailuresReportable,
  IsOutputTerminal,
  Write,
  WaitForOutput,
  Kind,
  Read,
  WaitForInput,
  Peek,
  GiveBack,
};

struct CallRecord {
  Call call;
  std::size_t count;  // what was asked: bytes to read, peek, write or give back;
                      // a wait's milliseconds
  InputRead answer;   // of a Read or a Peek; of a Write, Bytes and how many it
                      // wrote, or NothingYet for "not yet"
};

enum class Ending : std::uint8_t {
  Returned,      // DiscardInputLine returned: the program exits 0
  Failed,        // FailConsole was called: the program exits 1
  StillWaiting,  // a read or a wait would wait forever: the input stays open
  CallLimit,     // more calls than the input and output can account for: a busy loop
};

struct Run {
  Ending ending = Ending::Returned;
  std::string failed_operation;
  std::string written;
  std::vector<std::size_t> written_after;  // how much was written as each statement returned
  std::vector<CallRecord> calls;
  std::vector<std::string> taken;  // what each read took, in order (a packet whole)
  std::vector<std::string> left;   // what the next reader gets, piece by piece
};

// Plays the program's console from its start: prepares it, writes the
// script's report, then waits for the line. `run` is reused between plays.
void Play(const Script& script, Run& run);

}  // namespace simulation
