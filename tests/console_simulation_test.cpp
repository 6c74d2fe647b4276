// SPDX-License-Identifier: MIT

// The console's shared layer (console/console.cpp) played against a scripted
// platform (support/scripted_platform.hpp): for every kind of input, every
// way of splitting a short input into reads, with "nothing yet" and zero-byte
// answers between them, and the long and odd cases as rows of a table. Each
// play is checked against what the README and the manual page promise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <vector>

#include "support/case_name.hpp"
#include "support/scripted_platform.hpp"

namespace {

using case_name::PrintTo;

using simulation::Call;
using simulation::CallRecord;
using simulation::Ending;
using simulation::Event;
using simulation::Run;
using simulation::Script;
using simulation::Step;

// The shared layer's read chunk: no read or peek of a stream asks for more.
constexpr std::size_t Chunk = 16384;

const char* KindName(InputKind kind) {
  switch (kind) {
    case InputKind::Seekable:
      return "Seekable";
    case InputKind::Peekable:
      return "Peekable";
    case InputKind::LineTerminal:
      return "LineTerminal";
    case InputKind::KeyTerminal:
      return "KeyTerminal";
    case InputKind::Packets:
      return "Packets";
    case InputKind::Other:
      return "Other";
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

std::string Describe(const Script& script) {
  std::string text = KindName(script.kind);
  text += script.messages ? " messages" : "";
  text += script.packet_reads ? " packet-reads" : "";
  text += script.can_peek ? "" : " cannot-peek";
  text += script.knows_waiting ? "" : " waiting-unknown";
  text += script.tells_packet_length ? "" : " length-untold";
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

bool EndsLine(InputKind kind, char byte) {
  return byte == '\n' || (kind == InputKind::KeyTerminal && byte == '\r');
}

std::string Joined(const std::vector<std::string>& pieces) {
  return std::accumulate(pieces.begin(), pieces.end(), std::string());
}

// What the README and the manual page promise for a script: how the run
// ends, what it takes and what the next reader gets.
struct Promise {
  Ending ending = Ending::Returned;
  std::vector<std::string> taken;  // packets; elsewhere one piece, compared joined
  std::vector<std::string> left;
};

Promise Promised(const Script& script) {
  Promise promise;
  const InputKind kind = script.kind;
  std::string taken;
  bool line_ended = false;
  for (const Step& step : script.steps) {
    if (line_ended) {
      if (step.event == Event::Bytes ||
          (step.event == Event::ZeroByte && kind == InputKind::Packets)) {
        promise.left.push_back(step.bytes);
      }
      continue;
    }
    if (step.event == Event::Failure) {
      promise.ending = Ending::Failed;
      line_ended = true;  // nothing more is taken
      continue;
    }
    if (step.event == Event::Quiet ||
        (step.event == Event::ZeroByte && kind != InputKind::Packets)) {
      continue;
    }
    if (kind == InputKind::Packets) {
      // Whole packets, the one with the line feed last.
      promise.taken.push_back(step.bytes);
      line_ended = step.bytes.find('\n') != std::string::npos;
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
    taken.append(step.bytes.begin(), end + 1);
    if (!script.packet_reads) {  // the rest of a packet read in part is lost
      promise.left.emplace_back(end + 1, step.bytes.end());
    }
    line_ended = true;
  }
  if (!line_ended && !script.ends) {
    promise.ending = Ending::StillWaiting;
  }
  if (kind != InputKind::Packets) {
    promise.taken = {taken};
  }
  return promise;
}

// The checks that hold for every play, whatever the script: what broke, or
// nothing.
std::string BrokenCalls(const Script& script, const Run& run, std::size_t longest_packet) {
  if (run.ending == Ending::CallLimit) {
    return "more calls than the input accounts for: a busy loop (" +
           std::to_string(run.calls.size()) + " calls)";
  }
  // The report is out before the wait begins.
  const auto first_input = std::find_if(run.calls.begin(), run.calls.end(),
                                        [](const CallRecord& c) { return c.call == Call::Kind; });
  if (!script.write_fails && (run.written != "report" ||
                              std::any_of(first_input, run.calls.end(), [](const CallRecord& c) {
                                return c.call == Call::Write;
                              }))) {
    return "the report was not all out before the wait: " + testing::PrintToString(run.written);
  }
  // A packet whose length the system does not tell is looked at with twice
  // the buffer until it fits.
  const std::size_t packet = script.tells_packet_length ? longest_packet : 2 * longest_packet;
  const std::size_t largest = script.kind == InputKind::Packets ? std::max(Chunk, packet) : Chunk;
  std::size_t peek_saw = 0;
  for (std::size_t i = 0; i < run.calls.size(); ++i) {
    const CallRecord& call = run.calls[i];
    const auto at = [i] { return "call " + std::to_string(i) + ": "; };
    if ((call.call == Call::Read || call.call == Call::Peek) && call.count > largest) {
      return at() + "asks for " + std::to_string(call.count) + " bytes";
    }
    if (call.call == Call::Read && peek_saw != 0 && call.count > peek_saw) {
      return at() + "takes more than its peek saw";
    }
    if (call.call == Call::Read || call.call == Call::Wait) {
      peek_saw = 0;
    }
    if (call.call == Call::Peek && call.answer.Answer == InputAnswer::Bytes &&
        script.kind == InputKind::Peekable) {
      peek_saw = call.answer.Count;
    }
    if (call.answer.Answer != InputAnswer::NothingYet ||
        (call.call != Call::Read && call.call != Call::Peek)) {
      continue;
    }
    if (i + 1 == run.calls.size()) {
      return at() + "the play ended on \"nothing yet\"";
    }
    const Call next = run.calls[i + 1].call;
    if (next != Call::Wait) {
      return at() + "\"nothing yet\", then no wait";
    }
  }
  return {};
}

const char* CallName(Call call) {
  switch (call) {
    case Call::KeepWriteFailuresReportable:
      return "prepare";
    case Call::IsOutputTerminal:
      return "terminal?";
    case Call::Write:
      return "write";
    case Call::Kind:
      return "kind";
    case Call::Read:
      return "read";
    case Call::Wait:
      return "wait";
    case Call::Peek:
      return "peek";
    case Call::BytesWaiting:
      return "waiting?";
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
  const bool whole_pieces = script.kind == InputKind::Packets;
  if (whole_pieces ? run.taken != promise.taken : Joined(run.taken) != Joined(promise.taken)) {
    return "took " + Shown(run.taken) + ", promised " + Shown(promise.taken);
  }
  if (whole_pieces ? run.left != promise.left : Joined(run.left) != Joined(promise.left)) {
    return "left " + Shown(run.left) + ", promised " + Shown(promise.left);
  }
  if (run.ending == Ending::Failed &&
      run.failed_operation != (script.write_fails ? WriteError : ReadError)) {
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

// Plays a script: what broke, with the script and the calls, or nothing. The
// promise is the one the script's input is given, where not `promise`.
std::string PlayAndCheck(const Script& script, Run& run, const Promise* promise = nullptr) {
  simulation::Play(script, run);
  std::string broken = BrokenCalls(script, run, LongestPacket(script));
  if (broken.empty()) {
    broken = BrokenPromise(script, run, promise != nullptr ? *promise : Promised(script));
  }
  if (broken.empty()) {
    return {};
  }
  std::string calls;
  for (const CallRecord& call : run.calls) {
    calls += std::string(" ") + CallName(call.call) + "(" + std::to_string(call.count) + ")";
    if (call.call == Call::Read || call.call == Call::Peek) {
      calls += std::string("=") + AnswerName(call.answer.Answer);
      if (call.answer.Answer == InputAnswer::Bytes) {
        calls += std::to_string(call.answer.Count);
      }
    }
  }
  return Describe(script) + "\n  " + broken + "\n  calls:" + calls;
}

// ---- Every short input, every split, every answer between ----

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
      {"Peekable", With(InputKind::Peekable), true, true, {'\n'}},
      {"PeekableMessages",
       With(InputKind::Peekable, [](Script& s) { s.messages = true; }),
       true,
       true,
       {'\n'}},
      {"PeekablePacketReads",
       With(InputKind::Peekable, [](Script& s) { s.packet_reads = true; }),
       true,
       true,
       {'\n'}},
      {"PeekableCannotPeek",
       With(InputKind::Peekable, [](Script& s) { s.can_peek = false; }),
       true,
       true,
       {'\n'}},
      {"PeekableWaitingUnknown",
       With(InputKind::Peekable, [](Script& s) { s.knows_waiting = false; }),
       true,
       true,
       {'\n'}},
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
      {"Other", With(InputKind::Other), true, false, {'\n'}},
  };
}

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

std::vector<Frame> FramesOf(const KindPlay& play) {
  const std::vector<Close> closes =
      play.base.kind == InputKind::Seekable
          ? std::vector<Close>{Close::End, Close::Failure}
          : std::vector<Close>{Close::End, Close::QuietThenEnd, Close::Open, Close::Failure};
  std::vector<Frame> frames;
  for (const Gap lead : GapsOf(play)) {
    for (const Close close : closes) {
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
// played in one frame, the frames taken in turn.
void PlayEverySplit(const KindPlay& play, std::size_t full, std::size_t longest, Counts& counts) {
  Run run;
  Script script = play.base;  // one script, its steps' memory reused
  const std::vector<Gap> gaps = GapsOf(play);
  const std::vector<Frame> frames = FramesOf(play);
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
              ++counts.played;
              const std::string broken = PlayAndCheck(script, run);
              if (!broken.empty()) {
                ADD_FAILURE() << broken;
                if (++counts.broken == 5) {
                  return;  // enough to see what broke
                }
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
};

std::vector<Row> Rows() {
  return {
      // A line longer than the chunk, taken exactly, from every kind.
      {"SeekableLongLine", Input(InputKind::Seekable, {Piece(LongLine + "rest\n")})},
      {"PeekableLongLine", Input(InputKind::Peekable, {Piece(LongLine + "rest\n")})},
      {"PeekableLongLineInParts",
       Input(InputKind::Peekable, {Piece(LongLine.substr(0, 20'000)), Quiet,
                                   Piece(LongLine.substr(20'000) + "rest\n")})},
      {"MessageLongerThanTheChunk",
       Input(InputKind::Peekable, {Piece(LongLine + "rest\n"), Piece("next\n")},
             [](Script& s) { s.messages = true; })},
      {"LineTerminalLongLine", Input(InputKind::LineTerminal, {Piece(LongLine), Piece("next\n")})},
      {"KeyTerminalLongLine", Input(InputKind::KeyTerminal, {Piece(LongLine + "rest\n")})},
      {"OtherLongLine", Input(InputKind::Other, {Piece(LongLine + "rest\n")})},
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
      // feed, and no packet after it is taken.
      {"PacketLongerThanTheChunkThatCannotBeLookedInto",
       Input(InputKind::Packets,
             {Piece("a"), Piece(std::string(20'000, 'x')), Piece("line\n"), Piece("next\n")},
             [](Script& s) { s.can_peek = false; }),
       true,
       {Ending::Returned, {"a", std::string(20'000, 'x')}, {"line\n", "next\n"}}},
      {"EmptyPacketFirst",
       Input(InputKind::Packets, {ZeroByte, Piece("first\n"), Piece("second\n")})},
      {"EmptyPacketsOnly",
       Input(InputKind::Packets, {ZeroByte, ZeroByte}, [](Script& s) { s.ends = false; })},
      {"LineFeedInALaterPacket",
       Input(InputKind::Packets, {Piece("ab"), Quiet, Piece("c\nd"), Piece("second\n")})},
      // A terminal out of line mode with VMIN 0: reads bring nothing until a
      // key comes.
      {"KeyTerminalVminZero",
       Input(InputKind::KeyTerminal,
             {ZeroByte, ZeroByte, Piece("a"), ZeroByte, Piece("\r"), Piece("left")})},
      // The end before any byte, on every kind.
      {"SeekableEmpty", Input(InputKind::Seekable, {})},
      {"PeekableEmpty", Input(InputKind::Peekable, {})},
      {"LineTerminalEmpty", Input(InputKind::LineTerminal, {})},
      {"KeyTerminalEmpty", Input(InputKind::KeyTerminal, {})},
      {"PacketsEmpty", Input(InputKind::Packets, {})},
      {"OtherEmpty", Input(InputKind::Other, {})},
      // A terminal that hangs up is at its end: in line mode with part of a
      // line typed, and out of line mode.
      {"LineTerminalHangsUp", Input(InputKind::LineTerminal, {Piece("typed, no Enter")})},
      {"KeyTerminalHangsUp", Input(InputKind::KeyTerminal, {Piece("ab"), Quiet})},
      // Every probe failing: a kind that cannot be learnt is Other, a refused
      // peek reads a byte at a time, a give-back that fails ends the run.
      {"KindUnknown", Input(InputKind::Other, {Piece("first\nsecond\n")})},
      {"PeekRefused", Input(InputKind::Peekable, {Piece("fir"), Quiet, Piece("st\nsecond\n")},
                            [](Script& s) { s.can_peek = false; })},
      {"WaitingUnknown", Input(InputKind::Peekable, {Piece("first\nsecond\n")},
                               [](Script& s) { s.knows_waiting = false; })},
      {"GiveBackFails",
       Input(InputKind::Seekable, {Piece("first\nsecond\n")},
             [](Script& s) { s.give_back_fails = true; }),
       true,
       {Ending::Failed, {"first\nsecond\n"}, {}}},
      {"GiveBackFailsUnneeded", Input(InputKind::Seekable, {Piece("first\n"), Piece("second\n")},
                                      [](Script& s) { s.give_back_fails = true; })},
      // Another reader takes some of what a peek saw before the take: the
      // take is made again from what is left, and stops at its line feed.
      {"RivalTakesPartOfThePeek",
       Input(InputKind::Peekable, {Piece("first\nsecond\nthird\n")},
             [](Script& s) {
               s.rival_after_peek = 0;
               s.rival_takes = 3;
             }),
       true,
       {Ending::Returned, {"st\n"}, {"second\nthird\n"}}},
      {"RivalTakesAllOfThePeek",
       Input(InputKind::Peekable, {Piece("first\n"), Quiet, Piece("second\nthird\n")},
             [](Script& s) {
               s.rival_after_peek = 0;
               s.rival_takes = 6;
             }),
       true,
       {Ending::Returned, {"second\n"}, {"third\n"}}},
      // Where the system cannot say how many bytes wait, a rival between the
      // peek and the take goes unseen, and the take may go past the line
      // feed that the peek saw; the line then ends at the next line feed
      // taken.
      {"RivalUnseen",
       Input(InputKind::Peekable, {Piece("ab\ncdef\nrest\n")},
             [](Script& s) {
               s.knows_waiting = false;
               s.rival_after_peek = 0;
               s.rival_takes = 3;
             }),
       true,
       {Ending::Returned, {"cdef\n"}, {"rest\n"}}},
      // Output: on a terminal, and a write that fails before the wait.
      {"OutputOnATerminal", Input(InputKind::Peekable, {Piece("line\n")},
                                  [](Script& s) { s.output_is_terminal = true; })},
      {"WriteFails",
       Input(InputKind::Peekable, {Piece("line\n")}, [](Script& s) { s.write_fails = true; }),
       true,
       {Ending::Failed, {""}, {"line\n"}}},
  };
}

class OddCaseTest : public testing::TestWithParam<Row> {};

TEST_P(OddCaseTest, KeepsEveryPromise) {
  const Row& row = GetParam();
  simulation::Run run;
  const std::string broken = PlayAndCheck(row.script, run, row.special ? &row.promise : nullptr);
  EXPECT_EQ(broken, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, OddCaseTest, testing::ValuesIn(Rows()), CaseName());

}  // namespace
