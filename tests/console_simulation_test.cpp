// SPDX-License-Identifier: MIT

// The console's shared layer (console/console.cpp) played against a scripted
// platform (support/scripted_platform.hpp): for every kind of input, every
// way of splitting a short input into reads, with "nothing yet" and zero-byte
// answers between them; every way an output can take a short report; seeded
// random plays of longer inputs and reports; and the long and odd cases as
// rows of a table. Each play is checked against what the README and the
// manual page promise, and against the pause the shared layer owes after
// "nothing yet": 1 ms, doubling up to 64 ms, 1 ms again once bytes move.
//
// The random plays (RandomPlayTest) take seeds 1 to RandomSeeds for every
// kind of input; a broken play names its seed. To play one seed again, on
// its own:
//
//   ARRAY_REPORT_SIMULATION_SEED=1234 array_report_console_simulation
//       --gtest_filter='Kinds/RandomPlayTest.KeepsEveryPromise/Packets'
//
// A seed means the same play on every platform and compiler: the generator
// is this file's own (SplitMix64), and so is every draw made from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "support/case_name.hpp"
#include "support/scripted_platform.hpp"

// A refused allocation is played (PacketTooLongToHold): under
// AddressSanitizer malloc answers it with null, as the C library does, for
// the shared layer's own check to see, rather than end the run.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using case_name::PrintTo;

using simulation::Call;
using simulation::CallRecord;
using simulation::Ending;
using simulation::Event;
using simulation::Output;
using simulation::OutputStep;
using simulation::ReportPart;
using simulation::Run;
using simulation::Script;
using simulation::Statement;
using simulation::Step;

// The shared layer's read chunk: no read of a stream asks for more.
constexpr std::size_t Chunk = 16384;
// The output buffer of the shared layer, off a terminal.
constexpr std::size_t OutputBuffer = 1024;
// The pause after "nothing yet": the first, and the longest.
constexpr std::size_t ShortestPause = 1;
constexpr std::size_t LongestPause = 64;

const char* KindName(InputKind kind) {
  switch (kind) {
    case InputKind::Seekable:
      return "Seekable";
    case InputKind::LineTerminal:
      return "LineTerminal";
    case InputKind::KeyTerminal:
      return "KeyTerminal";
    case InputKind::Packets:
      return "Packets";
    case InputKind::Stream:
      return "Stream";
  }
  return "?";
}

// A piece as a failure shows it: long ones by their start and length.
std::string Shown(const std::string& piece) {
  if (piece.size() <= 24) {
    return testing::PrintToString(piece);
  }
  return testing::PrintToString(piece.substr(0, 24)) + "...(" + std::to_string(piece.size()) +
         " bytes)";
}

std::string Shown(const std::vector<std::string>& pieces) {
  std::string shown = "{";
  for (const std::string& piece : pieces) {
    shown += " " + Shown(piece);
  }
  return shown + " }";
}

std::string DescribeInput(const Script& script) {
  std::string text = KindName(script.kind);
  text += script.messages ? " messages" : "";
  text += script.packet_reads ? " packet-reads" : "";
  text += script.can_peek ? "" : " cannot-peek";
  text += script.tells_packet_length ? "" : " length-untold";
  text += script.give_back_fails ? " give-back-fails" : "";
  text += script.reads_wait ? " reads-wait:" : " reads-do-not-wait:";
  for (const Step& step : script.steps) {
    switch (step.event) {
      case Event::Bytes:
        text += " " + Shown(step.bytes);
        break;
      case Event::Quiet:
        text += " quiet";
        break;
      case Event::ZeroByte:
        text += " zero";
        break;
      case Event::Failure:
        text += " failure";
        break;
    }
  }
  text += script.ends ? " end" : " open";
  return text;
}

std::string DescribeOutput(const Script& script) {
  std::string text = script.output_is_terminal ? "terminal:" : "not a terminal:";
  for (const ReportPart& part : script.report) {
    switch (part.statement) {
      case Statement::Bytes:
        text += " " + Shown(part.bytes);
        break;
      case Statement::Number:
        text += " number " + std::to_string(part.number);
        break;
      case Statement::ByteOnItsOwn:
        text += " on its own " + Shown(part.bytes);
        break;
    }
  }
  text += "; answers:";
  for (const OutputStep& step : script.output) {
    switch (step.answer) {
      case Output::NotYet:
        text += " not-yet";
        break;
      case Output::Takes:
        text += " takes " + std::to_string(step.most);
        break;
      case Output::Fails:
        text += " fails";
        break;
    }
  }
  return text;
}

bool EndsLine(InputKind kind, char byte) {
  return byte == '\n' || (kind == InputKind::KeyTerminal && byte == '\r');
}

std::string Joined(const std::vector<std::string>& pieces) {
  return std::accumulate(pieces.begin(), pieces.end(), std::string());
}

// ---- What is promised ----

// What the README and the manual page promise for a script's input: how the
// run ends, what it takes and what the next reader gets.
struct Promise {
  Ending ending = Ending::Returned;
  std::vector<std::string> taken;  // packets; elsewhere one piece, compared joined
  std::vector<std::string> left;
};

bool Brings(const Script& script, const Step& step) {
  return step.event == Event::Bytes ||
         (step.event == Event::ZeroByte && script.kind == InputKind::Packets);
}

Promise Promised(const Script& script) {
  Promise promise;
  const InputKind kind = script.kind;
  std::string taken;
  bool line_ended = false;
  for (const Step& step : script.steps) {
    if (line_ended) {
      if (Brings(script, step)) {
        promise.left.push_back(step.bytes);
      }
      continue;
    }
    if (step.event == Event::Failure) {
      promise.ending = Ending::Failed;
      line_ended = true;  // nothing more is taken
      continue;
    }
    if (!Brings(script, step)) {
      continue;
    }
    if (kind == InputKind::Packets) {
      // Whole packets, the one with the line feed last.
      promise.taken.push_back(step.bytes);
      line_ended = step.bytes.find('\n') != std::string::npos;
      // Where packets cannot be looked into, one that does not fit the
      // buffer is the last taken: its lost rest may have held the line feed.
      line_ended = line_ended || (!script.can_peek && step.bytes.size() > Chunk);
      continue;
    }
    if (script.packet_reads) {
      // The price of a pipe whose writer sends packets: each read of one
      // byte keeps the first byte of a packet and loses the rest of it.
      if (!step.bytes.empty()) {
        taken += step.bytes.front();
        line_ended = step.bytes.front() == '\n';
      }
      continue;
    }
    if (kind == InputKind::LineTerminal) {
      // Every read until one ends in a line feed; a read takes at most a chunk.
      for (std::size_t start = 0; start < step.bytes.size(); start += Chunk) {
        const std::string read = step.bytes.substr(start, Chunk);
        if (line_ended) {
          promise.left.push_back(read);
          continue;
        }
        taken += read;
        line_ended = read.back() == '\n';
      }
      continue;
    }
    // Up to and including the first line end, and not a byte more.
    const auto end = std::find_if(step.bytes.begin(), step.bytes.end(),
                                  [kind](char byte) { return EndsLine(kind, byte); });
    if (end == step.bytes.end()) {
      taken += step.bytes;
      continue;
    }
    line_ended = true;
    if (script.give_back_fails && end + 1 != step.bytes.end()) {
      // A file: what the read took past the line cannot be given back.
      taken += step.bytes;
      promise.ending = Ending::Failed;
      continue;
    }
    taken.append(step.bytes.begin(), end + 1);
    promise.left.emplace_back(end + 1, step.bytes.end());
  }
  if (!line_ended && !script.ends) {
    promise.ending = Ending::StillWaiting;
  }
  if (kind != InputKind::Packets) {
    promise.taken = {taken};
  }
  return promise;
}

// Where a write fails: the run fails before the wait, and the input is left
// as it is.
Promise Untouched(const Script& script) {
  Promise promise{Ending::Failed, {}, {}};
  for (const Step& step : script.steps) {
    if (Brings(script, step)) {
      promise.left.push_back(step.bytes);
    }
  }
  if (script.kind != InputKind::Packets) {
    promise.taken = {""};
  }
  return promise;
}

std::string ReportText(const ReportPart& part) {
  return part.statement == Statement::Number ? std::to_string(part.number) : part.bytes;
}

// Where each statement of the report ends in the written bytes.
std::vector<std::size_t> StatementEnds(const Script& script) {
  std::vector<std::size_t> ends;
  std::size_t end = 0;
  for (const ReportPart& part : script.report) {
    end += ReportText(part).size();
    ends.push_back(end);
  }
  return ends;
}

// ---- The checks that hold for every play ----

// The calls: no busy loop, a wait after every "nothing yet", each pause as
// the shared layer owes it, no read larger than it may be, nothing taken
// after a packet that did not fit, and the report out before the wait.
std::string BrokenCalls(const Script& script, const Run& run, std::size_t longest_packet) {
  if (run.ending == Ending::CallLimit) {
    return "more calls than the input and output account for: a busy loop (" +
           std::to_string(run.calls.size()) + " calls)";
  }
  // A packet whose length the system does not tell is looked at with twice
  // the buffer until it fits.
  const std::size_t packet = script.tells_packet_length ? longest_packet : 2 * longest_packet;
  const std::size_t largest = script.kind == InputKind::Packets ? std::max(Chunk, packet) : Chunk;
  std::size_t pause = ShortestPause;
  bool waiting_for_input = false;
  for (std::size_t i = 0; i < run.calls.size(); ++i) {
    const CallRecord& call = run.calls[i];
    const auto at = [i] { return "call " + std::to_string(i) + ": "; };
    const bool last = i + 1 == run.calls.size();
    const auto followed_by = [&](Call wait) { return !last && run.calls[i + 1].call == wait; };
    switch (call.call) {
      case Call::Kind:
        waiting_for_input = true;
        break;
      case Call::Write:
        if (waiting_for_input) {
          return at() + "a write after the wait began: the report was not all out before it";
        }
        if (call.answer.Answer == InputAnswer::NothingYet && !followed_by(Call::WaitForOutput)) {
          return at() + "\"not yet\", then no wait";
        }
        break;
      case Call::Read:
      case Call::Peek:
        if (call.count > largest) {
          return at() + "asks for " + std::to_string(call.count) + " bytes";
        }
        if (call.answer.Answer == InputAnswer::NothingYet && !followed_by(Call::WaitForInput)) {
          return at() +
                 (last ? "the play ended on \"nothing yet\"" : "\"nothing yet\", then no wait");
        }
        if (call.call == Call::Read && call.answer.Answer == InputAnswer::Bytes &&
            call.answer.Count > call.count && !last) {
          return at() +
                 "a packet that did not fit is not the last taken: its lost rest may "
                 "have held the line feed";
        }
        break;
      case Call::WaitForInput:
      case Call::WaitForOutput:
        if (call.count != pause) {
          return at() + "a pause of " + std::to_string(call.count) + " ms where " +
                 std::to_string(pause) + " ms is due";
        }
        pause = std::min(2 * pause, LongestPause);
        break;
      default:
        break;
    }
    if ((call.call == Call::Read || call.call == Call::Peek || call.call == Call::Write) &&
        call.answer.Answer == InputAnswer::Bytes) {
      pause = ShortestPause;  // bytes moved
    }
  }
  return {};
}

// The report: every byte, in order, once; on a terminal each statement out
// in writes of its own as it is made; elsewhere collected until a byte that
// goes on its own, the wait, or a full buffer; each such byte in a write of
// one byte.
std::string BrokenOutput(const Script& script, const Run& run) {
  std::string report;
  for (const ReportPart& part : script.report) {
    report += ReportText(part);
  }
  if (run.failed_operation == WriteError) {
    return report.compare(0, run.written.size(), run.written) == 0
               ? std::string()
               : "wrote " + Shown(run.written) + ", not a start of " + Shown(report);
  }
  if (run.written != report) {
    return "wrote " + Shown(run.written) + ", the report is " + Shown(report);
  }
  const std::vector<std::size_t> ends = StatementEnds(script);
  const bool terminal = script.output_is_terminal;
  // How far a write that begins at `position` may reach.
  const auto reach = [&](std::size_t position) {
    std::size_t s = 0;
    while (s < ends.size() && ends[s] <= position) {
      ++s;
    }
    if (s == ends.size()) {
      return position;  // all is out: nothing more may be written
    }
    if (terminal || script.report[s].statement == Statement::ByteOnItsOwn) {
      return ends[s];
    }
    while (s + 1 < ends.size() && script.report[s + 1].statement != Statement::ByteOnItsOwn) {
      ++s;
    }
    return ends[s];
  };
  std::size_t position = 0;
  for (std::size_t i = 0; i < run.calls.size(); ++i) {
    const CallRecord& call = run.calls[i];
    if (call.call != Call::Write) {
      continue;
    }
    if (position + call.count > reach(position)) {
      return "call " + std::to_string(i) + ": a write of " + std::to_string(call.count) +
             " bytes from byte " + std::to_string(position) + " joins " +
             (terminal ? "two statements on a terminal" : "a byte that goes on its own to others");
    }
    if (call.answer.Answer == InputAnswer::Bytes) {
      position += call.answer.Count;
    }
  }
  for (std::size_t s = 0; s < ends.size(); ++s) {
    const std::size_t before = s == 0 ? 0 : run.written_after[s - 1];
    const std::size_t after = run.written_after[s];
    const bool on_its_own = script.report[s].statement == Statement::ByteOnItsOwn;
    if ((terminal || on_its_own) && after != ends[s]) {
      return "statement " + std::to_string(s) + " returned with " + std::to_string(after) +
             " bytes out of " + std::to_string(ends[s]);
    }
    if (!terminal && !on_its_own && after != before && ends[s] - before <= OutputBuffer) {
      return "statement " + std::to_string(s) + " wrote, where the buffer had room for it";
    }
  }
  return {};
}

const char* EndingName(Ending ending) {
  switch (ending) {
    case Ending::Returned:
      return "returned";
    case Ending::Failed:
      return "failed";
    case Ending::StillWaiting:
      return "still waiting";
    case Ending::CallLimit:
      return "call limit";
  }
  return "?";
}

std::string BrokenPromise(const Script& script, const Run& run, const Promise& promise) {
  if (run.ending != promise.ending) {
    return std::string("ended: ") + EndingName(run.ending) +
           ", promised: " + EndingName(promise.ending);
  }
  // Packets are compared whole, and so is what is left of a pipe in packet
  // mode; elsewhere the bytes, however they were cut.
  const bool packets = script.kind == InputKind::Packets;
  if (packets ? run.taken != promise.taken : Joined(run.taken) != Joined(promise.taken)) {
    return "took " + Shown(run.taken) + ", promised " + Shown(promise.taken);
  }
  const bool whole_left = packets || script.packet_reads;
  if (whole_left ? run.left != promise.left : Joined(run.left) != Joined(promise.left)) {
    return "left " + Shown(run.left) + ", promised " + Shown(promise.left);
  }
  if (run.ending == Ending::Failed && run.failed_operation != ReadError &&
      run.failed_operation != WriteError) {
    return "failed in " + run.failed_operation;
  }
  return {};
}

std::size_t LongestPacket(const Script& script) {
  std::size_t longest = 0;
  for (const Step& step : script.steps) {
    longest = std::max(longest, step.bytes.size());
  }
  return longest;
}

const char* CallName(Call call) {
  switch (call) {
    case Call::KeepWriteFailuresReportable:
      return "prepare";
    case Call::IsOutputTerminal:
      return "terminal?";
    case Call::Write:
      return "write";
    case Call::WaitForOutput:
      return "wait-out";
    case Call::Kind:
      return "kind";
    case Call::Read:
      return "read";
    case Call::WaitForInput:
      return "wait";
    case Call::Peek:
      return "peek";
    case Call::GiveBack:
      return "give-back";
  }
  return "?";
}

const char* AnswerName(InputAnswer answer) {
  switch (answer) {
    case InputAnswer::Bytes:
      return "bytes:";
    case InputAnswer::NothingYet:
      return "nothing-yet";
    case InputAnswer::End:
      return "end";
    case InputAnswer::CannotPeek:
      return "cannot-peek";
  }
  return "?";
}

std::string DescribeCalls(const Run& run) {
  std::string calls;
  for (const CallRecord& call : run.calls) {
    calls += std::string(" ") + CallName(call.call) + "(" + std::to_string(call.count) + ")";
    if (call.call == Call::Read || call.call == Call::Peek || call.call == Call::Write) {
      calls += std::string("=") + AnswerName(call.answer.Answer);
      if (call.answer.Answer == InputAnswer::Bytes) {
        calls += std::to_string(call.answer.Count);
      }
    }
  }
  return calls;
}

// Plays a script: what broke, with the script and the calls, or nothing. The
// promise is the one the script's input is given, where not `promise`.
std::string PlayAndCheck(const Script& script, Run& run, const Promise* promise = nullptr) {
  simulation::Play(script, run);
  std::string broken = BrokenCalls(script, run, LongestPacket(script));
  if (broken.empty()) {
    broken = BrokenOutput(script, run);
  }
  if (broken.empty()) {
    const bool write_failed = run.failed_operation == WriteError;
    broken = BrokenPromise(script, run,
                           write_failed         ? Untouched(script)
                           : promise != nullptr ? *promise
                                                : Promised(script));
  }
  if (broken.empty()) {
    return {};
  }
  return DescribeInput(script) + "\n  " + DescribeOutput(script) + "\n  " + broken +
         "\n  calls:" + DescribeCalls(run);
}

// ---- The kinds of input ----

// How an input kind is played: the platforms' answers that can come between
// two reads of it, and what ends its line.
struct KindPlay {
  const char* name;
  Script base;
  bool quiet;      // "nothing yet" between reads: a non-blocking input
  bool zero_byte;  // a zero-byte read that is not the end (an empty packet on Packets)
  std::vector<char> line_ends;
};

Script With(InputKind kind, void (*adjust)(Script&) = nullptr) {
  Script script;
  script.kind = kind;
  if (adjust != nullptr) {
    adjust(script);
  }
  return script;
}

std::vector<KindPlay> KindPlays() {
  return {
      {"Seekable", With(InputKind::Seekable), false, false, {'\n'}},
      {"LineTerminal", With(InputKind::LineTerminal), true, false, {'\n'}},
      {"KeyTerminal", With(InputKind::KeyTerminal), true, true, {'\n', '\r'}},
      {"Packets", With(InputKind::Packets), true, true, {'\n'}},
      {"PacketsCannotPeek",
       With(InputKind::Packets, [](Script& s) { s.can_peek = false; }),
       true,
       true,
       {'\n'}},
      {"PacketsLengthUntold",
       With(InputKind::Packets, [](Script& s) { s.tells_packet_length = false; }),
       true,
       true,
       {'\n'}},
      {"Stream", With(InputKind::Stream), true, true, {'\n'}},
      {"StreamMessages",
       With(InputKind::Stream, [](Script& s) { s.messages = true; }),
       true,
       true,
       {'\n'}},
      {"StreamPacketReads",
       With(InputKind::Stream, [](Script& s) { s.packet_reads = true; }),
       true,
       true,
       {'\n'}},
  };
}

// ---- Every short input, every split, every answer between ----

// The input: `length` bytes, the line end at `line_end` (none where it is
// `length`), and a second line feed last, which must never be reached.
std::string Input(std::size_t length, std::size_t line_end, char end_byte) {
  std::string input;
  for (std::size_t i = 0; i < length; ++i) {
    input += static_cast<char>('a' + i);
  }
  if (line_end < length) {
    input[line_end] = end_byte;
    if (line_end + 1 < length) {
      input.back() = '\n';
    }
  }
  return input;
}

// What can come between two pieces, before the first, and after the last.
enum class Gap : std::uint8_t { None, Quiet, ZeroByte };
enum class Close : std::uint8_t { End, QuietThenEnd, Open, Failure };

void AddGap(Script& script, Gap gap) {
  if (gap == Gap::Quiet) {
    script.steps.push_back({Event::Quiet, {}});
  } else if (gap == Gap::ZeroByte) {
    script.steps.push_back({Event::ZeroByte, {}});
  }
}

void AddClose(Script& script, Close close) {
  if (close == Close::QuietThenEnd) {
    script.steps.push_back({Event::Quiet, {}});
  }
  if (close == Close::Failure) {
    script.steps.push_back({Event::Failure, {}});
  }
  script.ends = close != Close::Open;
}

struct Counts {
  std::size_t played = 0;
  std::size_t broken = 0;
};

// Plays a script and reports what broke; false once enough broke to see why.
bool PlayOne(const Script& script, Run& run, Counts& counts, const std::string& label = {}) {
  ++counts.played;
  const std::string broken = PlayAndCheck(script, run);
  if (broken.empty()) {
    return true;
  }
  ADD_FAILURE() << label << broken;
  return ++counts.broken < 5;
}

// Splits `input` at the cuts that `cuts` marks (bit i: a cut after byte i),
// with `gaps[i]` at cut i.
void Split(Script& script, const std::string& input, unsigned cuts, const std::vector<Gap>& gaps) {
  std::size_t start = 0;
  std::size_t cut = 0;
  for (std::size_t i = 0; i + 1 < input.size(); ++i) {
    if ((cuts >> i & 1U) != 0) {
      script.steps.push_back({Event::Bytes, input.substr(start, i + 1 - start)});
      AddGap(script, gaps[cut++]);
      start = i + 1;
    }
  }
  if (!input.empty()) {
    script.steps.push_back({Event::Bytes, input.substr(start)});
  }
}

std::vector<Gap> GapsOf(const KindPlay& play) {
  std::vector<Gap> gaps{Gap::None};
  if (play.quiet) {
    gaps.push_back(Gap::Quiet);
  }
  if (play.zero_byte) {
    gaps.push_back(Gap::ZeroByte);
  }
  return gaps;
}

// The gaps at the cuts of an input of `length` bytes: every assignment where
// the input is at most `full` bytes long, where longer one pattern per kind of
// gap (and the two kinds in turn).
std::vector<std::vector<Gap>> GapPatterns(const std::vector<Gap>& gaps, std::size_t length,
                                          std::size_t full) {
  const std::size_t cut_points = length == 0 ? 0 : length - 1;
  std::vector<std::vector<Gap>> patterns;
  if (length <= full) {
    std::size_t assignments = 1;
    for (std::size_t i = 0; i < cut_points; ++i) {
      assignments *= gaps.size();
    }
    for (std::size_t a = 0; a < assignments; ++a) {
      std::vector<Gap> pattern;
      for (std::size_t i = 0, rest = a; i < cut_points; ++i, rest /= gaps.size()) {
        pattern.push_back(gaps[rest % gaps.size()]);
      }
      patterns.push_back(pattern);
    }
    return patterns;
  }
  for (const Gap gap : gaps) {
    patterns.emplace_back(cut_points, gap);
  }
  if (gaps.size() == 3) {
    std::vector<Gap> in_turn;
    for (std::size_t i = 0; i < cut_points; ++i) {
      in_turn.push_back(i % 2 == 0 ? Gap::Quiet : Gap::ZeroByte);
    }
    patterns.push_back(in_turn);
  }
  return patterns;
}

// How a script begins and ends: the gap before the first piece, what follows
// the last, and whether a read waits at a quiet step.
struct Frame {
  Gap lead;
  Close close;
  bool reads_wait;
};

std::vector<Close> ClosesOf(const KindPlay& play) {
  return play.base.kind == InputKind::Seekable
             ? std::vector<Close>{Close::End, Close::Failure}
             : std::vector<Close>{Close::End, Close::QuietThenEnd, Close::Open, Close::Failure};
}

std::vector<Frame> FramesOf(const KindPlay& play) {
  std::vector<Frame> frames;
  for (const Gap lead : GapsOf(play)) {
    for (const Close close : ClosesOf(play)) {
      frames.push_back({lead, close, true});
      if (play.quiet) {
        frames.push_back({lead, close, false});
      }
    }
  }
  return frames;
}

// Every input of up to `longest` bytes, with its line end at every position
// or none, split into pieces every way. Up to `full` bytes every assignment
// of gaps to the cuts is played in every frame; longer, each gap pattern is
// played in one frame, the frames taken in turn. On a Seekable input, each
// play also once with a give-back that fails.
void PlayEverySplit(const KindPlay& play, std::size_t full, std::size_t longest, Counts& counts) {
  Run run;
  Script script = play.base;  // one script, its steps' memory reused
  const std::vector<Gap> gaps = GapsOf(play);
  const std::vector<Frame> frames = FramesOf(play);
  const bool seekable = play.base.kind == InputKind::Seekable;
  std::size_t next_frame = 0;
  for (std::size_t length = 0; length <= longest; ++length) {
    const std::size_t cut_points = length == 0 ? 0 : length - 1;
    const std::vector<std::vector<Gap>> patterns = GapPatterns(gaps, length, full);
    for (const char end_byte : play.line_ends) {
      for (std::size_t line_end = 0; line_end <= length; ++line_end) {
        if (line_end == length && end_byte != play.line_ends.front()) {
          continue;  // no line end: played once
        }
        const std::string input = Input(length, line_end, end_byte);
        for (unsigned cuts = 0; cuts < (1U << cut_points); ++cuts) {
          const auto cut_count = static_cast<std::size_t>(__builtin_popcount(cuts));
          for (const std::vector<Gap>& pattern : patterns) {
            // Gaps past the last cut change nothing: each assignment once.
            if (length <= full &&
                std::any_of(pattern.begin() + static_cast<std::ptrdiff_t>(cut_count), pattern.end(),
                            [](Gap gap) { return gap != Gap::None; })) {
              continue;
            }
            const std::size_t frame_count = length <= full ? frames.size() : 1;
            for (std::size_t f = 0; f < frame_count; ++f) {
              const Frame& frame =
                  length <= full ? frames[f] : frames[next_frame++ % frames.size()];
              script.steps.clear();
              script.reads_wait = frame.reads_wait;
              AddGap(script, frame.lead);
              Split(script, input, cuts, pattern);
              AddClose(script, frame.close);
              script.give_back_fails = false;
              bool going_on = PlayOne(script, run, counts);
              if (going_on && seekable) {
                script.give_back_fails = true;
                going_on = PlayOne(script, run, counts);
              }
              if (!going_on) {
                return;  // enough to see what broke
              }
            }
          }
        }
      }
    }
  }
}

class EverySplitTest : public testing::TestWithParam<KindPlay> {};

TEST_P(EverySplitTest, KeepsEveryPromise) {
  Counts counts;
  PlayEverySplit(GetParam(), 5, 8, counts);
  RecordProperty("sequences", static_cast<int>(counts.played));
  EXPECT_EQ(counts.broken, 0U) << "of " << counts.played << " sequences";
}

INSTANTIATE_TEST_SUITE_P(Kinds, EverySplitTest, testing::ValuesIn(KindPlays()), CaseName());

// ---- Every way an output takes a short report ----

// Each sequence of up to `longest` answers of the output, from "not yet",
// taking one byte, two, or all, and failing, on a terminal and off one.
void PlayEveryOutput(std::size_t longest, Counts& counts) {
  const std::vector<OutputStep> answers = {{Output::NotYet, 0},
                                           {Output::Takes, 1},
                                           {Output::Takes, 2},
                                           {Output::Takes, 100},
                                           {Output::Fails, 0}};
  Run run;
  Script script;
  script.steps = {{Event::Bytes, "line\n"}};
  script.report = {{Statement::Bytes, "ab", 0},
                   {Statement::Number, {}, -7},
                   {Statement::ByteOnItsOwn, "\x80", 0},
                   {Statement::Bytes, "cde", 0}};
  std::vector<std::size_t> digits;  // the answers, as digits of a count
  for (std::size_t length = 0; length <= longest; ++length) {
    digits.assign(length, 0);
    for (;;) {
      script.output.clear();
      for (const std::size_t digit : digits) {
        script.output.push_back(answers[digit]);
      }
      for (const bool terminal : {false, true}) {
        script.output_is_terminal = terminal;
        if (!PlayOne(script, run, counts)) {
          return;
        }
      }
      std::size_t d = 0;
      while (d < length && ++digits[d] == answers.size()) {
        digits[d++] = 0;
      }
      if (d == length) {
        break;
      }
    }
  }
}

TEST(EveryOutputTest, KeepsEveryPromise) {
  Counts counts;
  PlayEveryOutput(5, counts);
  RecordProperty("sequences", static_cast<int>(counts.played));
  EXPECT_EQ(counts.broken, 0U) << "of " << counts.played << " sequences";
}

// ---- Random plays ----

// SplitMix64: small, well mixed, and the same on every platform.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    state_ += 0x9E3779B97F4A7C15U;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9U;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBU;
    return z ^ (z >> 31U);
  }

  // From 0 to `count` - 1.
  std::size_t Below(std::size_t count) { return static_cast<std::size_t>(Next() % count); }

  bool OneIn(std::size_t count) { return Below(count) == 0; }

 private:
  std::uint64_t state_;
};

constexpr std::uint64_t RandomSeeds = 3000;

// A run of gaps: "nothing yet" long enough to reach the longest pause, or
// zero-byte reads, or both in turn.
void AddGaps(Script& script, const KindPlay& play, Draws& draws) {
  if (draws.OneIn(2)) {
    return;
  }
  const std::size_t count = 1 + draws.Below(draws.OneIn(4) ? 12 : 3);
  for (std::size_t i = 0; i < count; ++i) {
    const bool quiet = play.quiet && (!play.zero_byte || draws.OneIn(2));
    if (quiet || play.zero_byte) {
      AddGap(script, quiet ? Gap::Quiet : Gap::ZeroByte);
    }
  }
}

std::string RandomInput(const KindPlay& play, Draws& draws) {
  const std::size_t length = draws.OneIn(16) ? 40 + draws.Below(200) : draws.Below(40);
  std::string input;
  for (std::size_t i = 0; i < length; ++i) {
    input += draws.OneIn(10) ? play.line_ends[draws.Below(play.line_ends.size())]
                             : static_cast<char>('a' + draws.Below(26));
  }
  return input;
}

std::vector<ReportPart> RandomReport(Draws& draws) {
  std::vector<ReportPart> report(1 + draws.Below(6));
  for (ReportPart& part : report) {
    switch (draws.Below(4)) {
      case 0:
        part.statement = Statement::Number;
        part.number = static_cast<std::int32_t>(static_cast<std::uint32_t>(draws.Next()));
        break;
      case 1:
        part.statement = Statement::ByteOnItsOwn;
        part.bytes = std::string(1, static_cast<char>(0x80 + draws.Below(0x80)));
        break;
      default:
        part.bytes = std::string(draws.OneIn(8) ? 900 + draws.Below(300) : draws.Below(20),
                                 static_cast<char>('A' + draws.Below(26)));
        break;
    }
  }
  return report;
}

std::vector<OutputStep> RandomOutput(Draws& draws) {
  std::vector<OutputStep> output;
  const std::size_t count = draws.Below(8);
  for (std::size_t i = 0; i < count; ++i) {
    if (draws.OneIn(3)) {
      output.insert(output.end(), 1 + draws.Below(draws.OneIn(3) ? 12 : 2),
                    OutputStep{Output::NotYet, 0});
    } else {
      output.push_back({Output::Takes, 1 + draws.Below(draws.OneIn(2) ? 4 : 2000)});
    }
  }
  if (draws.OneIn(16)) {
    output.insert(output.begin() + static_cast<std::ptrdiff_t>(draws.Below(output.size() + 1)),
                  OutputStep{Output::Fails, 0});
  }
  return output;
}

// A play of `play`'s kind drawn from `seed`: a longer input cut at random,
// with runs of gaps, a failure now and then, a random close, and a random
// report taken by a random output.
Script RandomScript(const KindPlay& play, std::uint64_t seed) {
  Draws draws(seed);
  Script script = play.base;
  const std::string input = RandomInput(play, draws);
  AddGaps(script, play, draws);
  std::size_t start = 0;
  for (std::size_t i = 1; i <= input.size(); ++i) {
    if (i == input.size() || draws.OneIn(4)) {
      script.steps.push_back({Event::Bytes, input.substr(start, i - start)});
      start = i;
      if (i < input.size()) {
        AddGaps(script, play, draws);
      }
    }
  }
  if (play.base.kind == InputKind::Packets && draws.OneIn(32)) {
    // A packet about as long as the buffer: it fits, or it just does not.
    const std::size_t at = draws.Below(script.steps.size() + 1);
    script.steps.insert(script.steps.begin() + static_cast<std::ptrdiff_t>(at),
                        {Event::Bytes, std::string(Chunk - 1 + draws.Below(3), 'x')});
  }
  // A play that holds a packet in memory of its own ends by returning: at a
  // failure the program ends, and on an input that stays open it waits on,
  // so it never frees that memory, and a play would count it as a leak.
  const bool holds_a_packet = LongestPacket(script) > Chunk;
  if (!holds_a_packet && draws.OneIn(24)) {
    const std::size_t at = draws.Below(script.steps.size() + 1);
    script.steps.insert(script.steps.begin() + static_cast<std::ptrdiff_t>(at),
                        {Event::Failure, {}});
  }
  const std::vector<Close> closes =
      holds_a_packet ? std::vector<Close>{Close::End, Close::QuietThenEnd} : ClosesOf(play);
  AddClose(script, closes[draws.Below(closes.size())]);
  script.reads_wait = !play.quiet || draws.OneIn(2);
  script.give_back_fails = play.base.kind == InputKind::Seekable && draws.OneIn(8);
  script.output_is_terminal = draws.OneIn(2);
  script.report = RandomReport(draws);
  script.output = RandomOutput(draws);
  return script;
}

// The seeds to play: the one given, or 1 to RandomSeeds.
std::vector<std::uint64_t> SeedsToPlay() {
  const char* const given = std::getenv("ARRAY_REPORT_SIMULATION_SEED");
  if (given != nullptr && *given != '\0') {
    return {std::strtoull(given, nullptr, 10)};
  }
  std::vector<std::uint64_t> seeds(RandomSeeds);
  std::iota(seeds.begin(), seeds.end(), 1U);
  return seeds;
}

class RandomPlayTest : public testing::TestWithParam<KindPlay> {};

TEST_P(RandomPlayTest, KeepsEveryPromise) {
  Counts counts;
  simulation::Run run;
  for (const std::uint64_t seed : SeedsToPlay()) {
    const std::string label = "seed " + std::to_string(seed) +
                              " (ARRAY_REPORT_SIMULATION_SEED=" + std::to_string(seed) +
                              " plays it again)\n  ";
    if (!PlayOne(RandomScript(GetParam(), seed), run, counts, label)) {
      break;
    }
  }
  RecordProperty("sequences", static_cast<int>(counts.played));
  EXPECT_EQ(counts.broken, 0U) << "of " << counts.played << " sequences";
}

INSTANTIATE_TEST_SUITE_P(Kinds, RandomPlayTest, testing::ValuesIn(KindPlays()), CaseName());

// ---- The long and odd cases ----

Step Piece(std::string bytes) { return {Event::Bytes, std::move(bytes)}; }
const Step Quiet{Event::Quiet, {}};
const Step ZeroByte{Event::ZeroByte, {}};
const Step Failure{Event::Failure, {}};

Script Input(InputKind kind, std::vector<Step> steps, void (*adjust)(Script&) = nullptr) {
  Script script = With(kind, adjust);
  script.steps = std::move(steps);
  return script;
}

const std::string LongLine = std::string(40'000, 'x') + "\n";

struct Row {
  const char* name;
  Script script;
  // What the oracle cannot tell: how the play ends, what it takes and what
  // it leaves. Where not set, the promise of the script's input.
  bool special = false;
  Promise promise = {};
  // Where set, how many writes the report takes.
  std::size_t writes = SIZE_MAX;
};

std::vector<Row> Rows() {
  return {
      // A line longer than the chunk, taken exactly, from every kind.
      {"SeekableLongLine", Input(InputKind::Seekable, {Piece(LongLine + "rest\n")})},
      {"LineTerminalLongLine", Input(InputKind::LineTerminal, {Piece(LongLine), Piece("next\n")})},
      {"KeyTerminalLongLine", Input(InputKind::KeyTerminal, {Piece(LongLine + "rest\n")})},
      {"StreamLongLine", Input(InputKind::Stream, {Piece(LongLine + "rest\n")})},
      // Packets longer than the chunk are judged whole, however their length
      // is learnt.
      {"PacketLongerThanTheChunk",
       Input(InputKind::Packets,
             {Piece(std::string(16'384, 'x') + "\ntail"), Piece("second\n"), Piece("third\n")})},
      {"PacketLongerThanTheChunkWithoutTheLineFeed",
       Input(InputKind::Packets,
             {Piece(std::string(20'000, 'x')), Piece("line\n"), Piece("next\n")})},
      {"PacketLengthUntold",
       Input(InputKind::Packets,
             {Piece(std::string(40'000, 'x')), Piece("line\n"), Piece("next\n")},
             [](Script& s) { s.tells_packet_length = false; })},
      // Where packets cannot be looked into, one longer than the buffer is
      // taken for the line's last: its unseen rest may have held the line
      // feed, and no packet after it is taken. One byte longer, so that a
      // layer that went on would look at one byte past the buffer and take
      // the next packet, not crash.
      {"PacketLongerThanTheChunkThatCannotBeLookedInto",
       Input(InputKind::Packets,
             {Piece("a"), Piece(std::string(Chunk + 1, 'x')), Piece("line\n"), Piece("next\n")},
             [](Script& s) { s.can_peek = false; }),
       true,
       {Ending::Returned, {"a", std::string(Chunk + 1, 'x')}, {"line\n", "next\n"}}},
      // A packet longer than memory can hold ends the run in a read error.
      {"PacketTooLongToHold",
       Input(InputKind::Packets, {Piece(std::string(Chunk + 1, 'x')), Piece("line\n")},
             [](Script& s) { s.told_length = SIZE_MAX; }),
       true,
       {Ending::Failed, {}, {std::string(Chunk + 1, 'x'), "line\n"}}},
      {"EmptyPacketFirst",
       Input(InputKind::Packets, {ZeroByte, Piece("first\n"), Piece("second\n")})},
      {"EmptyPacketsOnly",
       Input(InputKind::Packets, {ZeroByte, ZeroByte}, [](Script& s) { s.ends = false; })},
      {"LineFeedInALaterPacket",
       Input(InputKind::Packets, {Piece("ab"), Quiet, Piece("c\nd"), Piece("second\n")})},
      // A pipe whose writer sends packets: each one-byte read keeps the first
      // byte of a packet and loses the rest.
      {"PipeInPacketMode",
       Input(InputKind::Stream, {Piece("ab"), Piece("c\nd"), Piece("\nef"), Piece("next\n")},
             [](Script& s) { s.packet_reads = true; }),
       true,
       {Ending::Returned, {"ac\n"}, {"next\n"}}},
      // A terminal out of line mode with VMIN 0: reads bring nothing until a
      // key comes.
      {"KeyTerminalVminZero",
       Input(InputKind::KeyTerminal,
             {ZeroByte, ZeroByte, Piece("a"), ZeroByte, Piece("\r"), Piece("left")})},
      // The end before any byte, on every kind.
      {"SeekableEmpty", Input(InputKind::Seekable, {})},
      {"LineTerminalEmpty", Input(InputKind::LineTerminal, {})},
      {"KeyTerminalEmpty", Input(InputKind::KeyTerminal, {})},
      {"PacketsEmpty", Input(InputKind::Packets, {})},
      {"StreamEmpty", Input(InputKind::Stream, {})},
      // A long silence: the pause grows to 64 ms and stays there, then is
      // 1 ms again after a byte.
      {"LongSilence", Input(InputKind::Stream,
                            {Quiet, Quiet, Quiet, Quiet, Quiet, Quiet, Quiet, Quiet, Quiet, Quiet,
                             Piece("a"), Quiet, Quiet, Piece("\nrest")},
                            [](Script& s) { s.reads_wait = false; })},
      {"LongSilenceOfPackets",
       Input(InputKind::Packets, {Quiet, Quiet, Quiet, Quiet, Quiet, Quiet, Quiet, Quiet, Quiet,
                                  Quiet, Piece("a"), Quiet, Quiet, Piece("\n"), Piece("rest")})},
      // An input whose kind no probe can learn, which every platform calls
      // a Stream (standard_input_test.cpp's RefusedProbes rows refuse the probes of a
      // real one): its two lines in one piece, and the second left whole.
      {"KindUnknown", Input(InputKind::Stream, {Piece("first\nsecond\n")})},
      // A give-back that fails ends the run.
      {"GiveBackFails",
       Input(InputKind::Seekable, {Piece("first\nsecond\n")},
             [](Script& s) { s.give_back_fails = true; }),
       true,
       {Ending::Failed, {"first\nsecond\n"}, {}}},
      {"GiveBackFailsUnneeded", Input(InputKind::Seekable, {Piece("first\n"), Piece("second\n")},
                                      [](Script& s) { s.give_back_fails = true; })},
      // Output: the default report's three write statements are three writes on a
      // terminal, and one at the wait elsewhere; a byte that goes on its own
      // is a write of its own, after what waited before it.
      {"OutputOnATerminal",
       Input(InputKind::Stream, {Piece("line\n")}, [](Script& s) { s.output_is_terminal = true; }),
       false,
       {},
       3},
      {"OutputOffATerminal", Input(InputKind::Stream, {Piece("line\n")}), false, {}, 1},
      {"ByteOnItsOwnOffATerminal",
       Input(InputKind::Stream, {Piece("line\n")},
             [](Script& s) {
               s.report = {{Statement::Bytes, "ab", 0},
                           {Statement::ByteOnItsOwn, "\xC0", 0},
                           {Statement::Bytes, "cd", 0}};
             }),
       false,
       {},
       3},
      // Statements that do not fit the buffer: what waits goes first, then
      // the one longer than the buffer straight out.
      {"ReportLongerThanTheBuffer",
       Input(InputKind::Stream, {Piece("line\n")},
             [](Script& s) {
               s.report = {{Statement::Bytes, std::string(1000, 'a'), 0},
                           {Statement::Bytes, std::string(100, 'b'), 0},
                           {Statement::Bytes, std::string(2000, 'c'), 0},
                           {Statement::Number, {}, -2147483647 - 1}};
             }),
       false,
       {},
       4},
      // An output full for long: the pause grows to 64 ms and stays there,
      // then is 1 ms again after a byte.
      {"OutputFullForLong", Input(InputKind::Stream, {Piece("line\n")},
                                  [](Script& s) {
                                    s.output.assign(10, {Output::NotYet, 0});
                                    s.output.push_back({Output::Takes, 1});
                                    s.output.insert(s.output.end(), 3, {Output::NotYet, 0});
                                  })},
      {"WriteFails", Input(InputKind::Stream, {Piece("line\n")},
                           [](Script& s) {
                             s.output = {{Output::Fails, 0}};
                           })},
      {"WriteFailsAfterPartOfTheReport",
       Input(InputKind::Stream, {Piece("line\n")},
             [](Script& s) {
               s.output_is_terminal = true;
               s.output = {{Output::Takes, 3}, {Output::NotYet, 0}, {Output::Fails, 0}};
             })},
  };
}

class OddCaseTest : public testing::TestWithParam<Row> {};

TEST_P(OddCaseTest, KeepsEveryPromise) {
  const Row& row = GetParam();
  simulation::Run run;
  const std::string broken = PlayAndCheck(row.script, run, row.special ? &row.promise : nullptr);
  EXPECT_EQ(broken, "");
  if (row.writes != SIZE_MAX) {
    EXPECT_EQ(std::count_if(run.calls.begin(), run.calls.end(),
                            [](const CallRecord& c) { return c.call == Call::Write; }),
              row.writes)
        << DescribeCalls(run);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OddCaseTest, testing::ValuesIn(Rows()), CaseName());

}  // namespace
