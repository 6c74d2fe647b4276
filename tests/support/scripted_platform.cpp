// SPDX-License-Identifier: MIT

#include "support/scripted_platform.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "console/console.hpp"

namespace simulation {
namespace {

// How a play ends other than by returning.
struct SimulatedFailure {
  // Only the pointer is kept until Play copies the text, so the text must outlive the unwinding.
  const char* operation;
};
// Thrown where a read or a wait finds nothing more to come on an input that stays open.
struct WaitsForever {};
struct TooManyCalls {};

struct Play {
  const Script* script = nullptr;
  Run* run = nullptr;
  std::size_t next_step = 0;        // the first step that has not happened yet
  std::deque<std::string> waiting;  // arrived and not taken: writes, deliveries or packets
  std::size_t next_output = 0;      // the output's next answer
  std::size_t calls_left = 0;
};

// The platform's functions take no argument for a play's state, so they share it here. Play resets
// it; until the first play its pointers are null, and two plays cannot overlap.
Play Now;

// Play has no handler for std::logic_error, so a misuse does not turn into an Ending.
[[noreturn]] void Misuse(const char* what) { throw std::logic_error(what); }

// Records the call before its answer is known. End with 0 is a placeholder that Answer replaces;
// it stays for calls that throw or have nothing to answer.
void Count(Call call, std::size_t count, InputRead answer = {InputAnswer::End, 0}) {
  // Tested before recording, so a run holds no more calls than CallLimit allowed.
  if (Now.calls_left == 0) {
    throw TooManyCalls{};
  }
  --Now.calls_left;
  Now.run->calls.push_back({call, count, answer});
}

// The answer of the call just counted.
InputRead Answer(InputRead answer) {
  // Changes the last record, so no other call may be counted between a call's Count and its
  // Answer.
  Now.run->calls.back().answer = answer;
  return answer;
}

void CheckKind(InputKind kind) {
  if (kind != Now.script->kind) {
    Misuse("a primitive was told another kind than StandardInputKind answered");
  }
}

bool IsPackets() { return Now.script->kind == InputKind::Packets; }

// Whether a step brings something that waits to be read.
bool Brings(const Step& step) {
  return step.event == Event::Bytes || (step.event == Event::ZeroByte && IsPackets());
}

// Whether a read stops at the end of what one step brought.
bool StopsAtPieceEnd() {
  switch (Now.script->kind) {
    case InputKind::Seekable:  // a short read, as a file may give
    case InputKind::LineTerminal:
    case InputKind::Packets:
      return true;
    case InputKind::Stream:
      // A plain byte stream joins separate writes into one read.
      return Now.script->messages || Now.script->packet_reads;
    case InputKind::KeyTerminal:
      return false;
  }
  return false;
}

// Everything that has happened by now arrives, up to the next step that
// makes time pass.
void Arrive() {
  const std::vector<Step>& steps = Now.script->steps;
  // Stops at the first step that brings nothing, which hides later bytes. With steps "a", "b",
  // Quiet, "c", the pieces "a" and "b" wait and next_step stays at 2.
  while (Now.next_step < steps.size() && Brings(steps[Now.next_step])) {
    Now.waiting.push_back(steps[Now.next_step].bytes);
    ++Now.next_step;
  }
}

// Needs a step to pass. Calling Arrive straight after keeps next_step at the end or on a step that
// brings nothing, which ReadInput relies on.
void PassStep() {
  ++Now.next_step;
  Arrive();
}

bool AtTheEnd() { return Now.next_step == Now.script->steps.size(); }

// Valid only when AtTheEnd is false, so callers ask that first.
const Step& NextStep() { return Now.script->steps[Now.next_step]; }

// Takes up to `count` waiting bytes into `bytes`, from the first piece only
// where reads stop at a piece's end.
InputRead TakeWaiting(char* bytes, std::size_t count) {
  std::string taken;
  // With "ab" and "cd" waiting and a count of 3, a Seekable input gives "ab"; a KeyTerminal gives
  // "abc" and keeps "d".
  while (taken.size() < count && !Now.waiting.empty()) {
    std::string& front = Now.waiting.front();
    const std::size_t part = std::min(count - taken.size(), front.size());
    taken.append(front, 0, part);
    front.erase(0, part);
    if (Now.script->packet_reads) {
      front.clear();  // the rest of the packet is lost
    }
    if (!front.empty()) {
      // The count is reached: the rest stays at the head of the queue for the next read.
      break;
    }
    Now.waiting.pop_front();
    if (StopsAtPieceEnd()) {
      break;
    }
  }
  std::memcpy(bytes, taken.data(), taken.size());
  // Read before the move below, which may leave the string empty.
  const std::size_t length = taken.size();
  Now.run->taken.push_back(std::move(taken));
  return {InputAnswer::Bytes, length};
}

// A whole packet: its whole length, more than `count` where it did not fit.
InputRead TakePacket(char* bytes, std::size_t count) {
  std::string packet = std::move(Now.waiting.front());
  Now.waiting.pop_front();
  // Only what fits reaches the caller, but the run records the packet whole and the answer tells
  // its full length.
  std::memcpy(bytes, packet.data(), std::min(count, packet.size()));
  const std::size_t length = packet.size();
  Now.run->taken.push_back(std::move(packet));
  return {InputAnswer::Bytes, length};
}

// Grows with the script, so long input or output gets more calls while a busy loop still ends. The
// default report with one step of "ab" allows 64 + 24 + 88 = 176.
std::size_t CallLimit(const Script& script) {
  std::size_t limit = 64;
  for (const Step& step : script.steps) {
    limit += 8 + 8 * step.bytes.size();
  }
  for (const ReportPart& part : script.report) {
    limit += 8 + 8 * part.bytes.size();
  }
  return limit + 8 * script.output.size();
}

void CollectWhatIsLeft() {
  std::vector<std::string>& left = Now.run->left;
  // Waiting pieces come first, given-back bytes among them, then those of steps not reached.
  left.assign(Now.waiting.begin(), Now.waiting.end());
  const std::vector<Step>& steps = Now.script->steps;
  for (std::size_t step = Now.next_step; step < steps.size(); ++step) {
    if (Brings(steps[step])) {
      left.push_back(steps[step].bytes);
    }
  }
}

void WriteReport(const std::vector<ReportPart>& report) {
  for (const ReportPart& part : report) {
    switch (part.statement) {
      case Statement::Bytes:
        WriteBytes(part.bytes.data(), part.bytes.size());
        break;
      case Statement::Number:
        WriteNumber(part.number);
        break;
      case Statement::ByteOnItsOwn:
        // at() throws on a part without a byte instead of reading past it.
        WriteByteOnItsOwn(static_cast<unsigned char>(part.bytes.at(0)));
        break;
    }
    // Counts only what WriteOutput has taken, so bytes the shared layer still holds do not show. A
    // statement that throws adds no entry.
    Now.run->written_after.push_back(Now.run->written.size());
  }
}

}  // namespace

void Play(const Script& script, Run& run) {
  run.ending = Ending::Returned;
  run.failed_operation.clear();
  run.written.clear();
  run.written_after.clear();
  run.calls.clear();
  run.taken.clear();
  Now = {};
  Now.script = &script;
  Now.run = &run;
  Now.calls_left = CallLimit(script);
  // Must come before the first call: otherwise a read could meet a Bytes step as its next step and
  // end in Misuse.
  Arrive();
  try {
    PrepareConsole();
    WriteReport(script.report);
    DiscardInputLine();
  } catch (const SimulatedFailure& failure) {
    run.ending = Ending::Failed;
    run.failed_operation = failure.operation;
  } catch (const WaitsForever&) {
    run.ending = Ending::StillWaiting;
  } catch (const TooManyCalls&) {
    run.ending = Ending::CallLimit;
  }
  // Runs after each ending caught above. It replaces `left`, which is why that field is not
  // cleared with the others.
  CollectWhatIsLeft();
}

}  // namespace simulation

using simulation::Call;
using simulation::Event;
using simulation::Now;
using simulation::Output;

void FailConsole(const char* operation, const char* /*reason*/) {
  // Throwing ends the play but not the test process, and keeps the promise not to return that the
  // callers below count on.
  throw simulation::SimulatedFailure{operation};
}

void KeepWriteFailuresReportable() { simulation::Count(Call::KeepWriteFailuresReportable, 0); }

bool IsOutputTerminal() {
  simulation::Count(Call::IsOutputTerminal, 0);
  return Now.script->output_is_terminal;
}

std::size_t WriteOutput(const char* bytes, std::size_t count) {
  // Counted before any check, so a write that fails or is misused is recorded as well.
  simulation::Count(Call::Write, count);
  if (count == 0) {
    simulation::Misuse("a write of zero bytes");
  }
  std::size_t most = count;
  if (Now.next_output < Now.script->output.size()) {
    const simulation::OutputStep& step = Now.script->output[Now.next_output];
    if (step.answer == Output::Fails) {
      FailConsole(WriteError, "scripted");
    }
    // The step stays in place until WaitForOutput passes it. A caller that retries without waiting
    // gets 0 each time until its calls run out.
    if (step.answer == Output::NotYet) {
      simulation::Answer({InputAnswer::NothingYet, 0});
      return 0;
    }
    if (step.most == 0) {
      simulation::Misuse("a write scripted to take no bytes");
    }
    most = step.most;
    ++Now.next_output;
  }
  // With `most` 3 and a count of 7, three bytes are taken and 3 is returned; the caller has to
  // offer the other four again.
  const std::size_t written = std::min(most, count);
  Now.run->written.append(bytes, written);
  simulation::Answer({InputAnswer::Bytes, written});
  return written;
}

void WaitForOutput(unsigned milliseconds) {
  simulation::Count(Call::WaitForOutput, milliseconds);
  // Time passes: the output that said "not yet" takes bytes again.
  const std::vector<simulation::OutputStep>& output = Now.script->output;
  // Only a NotYet step is passed; a wait before Takes or Fails leaves that answer for the next
  // write.
  if (Now.next_output < output.size() && output[Now.next_output].answer == Output::NotYet) {
    ++Now.next_output;
  }
}

InputKind StandardInputKind() {
  simulation::Count(Call::Kind, 0);
  return Now.script->kind;
}

InputRead ReadInput(InputKind kind, char* bytes, std::size_t count) {
  simulation::CheckKind(kind);
  simulation::Count(Call::Read, count);
  if (count == 0 || bytes == nullptr) {
    simulation::Misuse("a read of zero bytes, or into no buffer");
  }
  // Goes round again only after a Quiet step that the read waits through. Each round passes a
  // step, so the loop ends.
  for (;;) {
    // What has arrived is handed over before the end or a later failure is looked at.
    if (!Now.waiting.empty()) {
      return simulation::Answer(simulation::IsPackets() ? simulation::TakePacket(bytes, count)
                                                        : simulation::TakeWaiting(bytes, count));
    }
    if (simulation::AtTheEnd()) {
      if (Now.script->ends) {
        return simulation::Answer({InputAnswer::End, 0});
      }
      if (Now.script->reads_wait) {
        throw simulation::WaitsForever{};
      }
      return simulation::Answer({InputAnswer::NothingYet, 0});
    }
    switch (simulation::NextStep().event) {
      case Event::Quiet:
        // The Quiet step is not passed here, so repeated reads get the same answer until
        // WaitForInput moves on.
        if (!Now.script->reads_wait) {
          return simulation::Answer({InputAnswer::NothingYet, 0});
        }
        simulation::PassStep();  // the read waits for what comes next
        break;
      case Event::ZeroByte:
        // The read uses the step up and answers "nothing yet" even where reads wait. Packets do
        // not get here, as Arrive queues their empty packet.
        simulation::PassStep();
        return simulation::Answer({InputAnswer::NothingYet, 0});
      case Event::Failure:
        // Has no break because FailConsole throws.
        FailConsole(ReadError, "scripted");
      case Event::Bytes:
        simulation::Misuse("bytes that did not arrive");
    }
  }
}

void WaitForInput(unsigned milliseconds) {
  simulation::Count(Call::WaitForInput, milliseconds);
  if (!Now.waiting.empty()) {
    return;
  }
  if (simulation::AtTheEnd()) {
    // The end of input can be read at once, so the wait returns and leaves it to the next read.
    if (Now.script->ends) {
      return;
    }
    throw simulation::WaitsForever{};
  }
  // Time passes: a quiet while, or a zero-byte write or terminal read that
  // the wait returns at (on Windows it takes an empty message with it).
  const Event next = simulation::NextStep().event;
  // A Failure step is left where it is, for the next read to report.
  if (next == Event::Quiet || next == Event::ZeroByte) {
    simulation::PassStep();
  }
}

InputRead PeekPacket(char* bytes, std::size_t count) {
  simulation::Count(Call::Peek, count);
  if (bytes == nullptr) {
    simulation::Misuse("a peek into no buffer");
  }
  if (!simulation::IsPackets()) {
    simulation::Misuse("a peek of an input that does not come in packets");
  }
  if (!Now.script->can_peek) {
    return simulation::Answer({InputAnswer::CannotPeek, 0});
  }
  if (Now.waiting.empty()) {
    if (simulation::AtTheEnd()) {
      return simulation::Answer({Now.script->ends ? InputAnswer::End : InputAnswer::NothingYet, 0});
    }
    // A peek passes no step, so after CannotPeek at a Failure step a read still meets the failure
    // itself.
    return simulation::Answer({simulation::NextStep().event == Event::Failure
                                   ? InputAnswer::CannotPeek
                                   : InputAnswer::NothingYet,
                               0});
  }
  const std::string& packet = Now.waiting.front();
  // Copied without being removed: the packet stays first in the queue for the read that follows.
  std::memcpy(bytes, packet.data(), std::min(count, packet.size()));
  std::size_t length = packet.size();
  // A packet of 10 bytes peeked with room for 4 is told as 10 by default, as 8 without
  // tells_packet_length, and as 6 where told_length is 6. One that fits is told truthfully.
  if (length > count && Now.script->told_length != 0) {
    length = Now.script->told_length;
  } else if (length > count && !Now.script->tells_packet_length) {
    length = 2 * count;
  }
  return simulation::Answer({InputAnswer::Bytes, length});
}

void GiveBackInput(std::size_t count) {
  simulation::Count(Call::GiveBack, count);
  if (Now.script->kind != InputKind::Seekable) {
    simulation::Misuse("a give-back on an input that is not Seekable");
  }
  if (Now.script->give_back_fails) {
    FailConsole(ReadError, "scripted");
  }
  std::vector<std::string>& taken = Now.run->taken;
  // Only the latest read can be undone, and before any read even a count of 0 is a misuse.
  if (taken.empty() || count > taken.back().size()) {
    simulation::Misuse("a give-back of more than the last read took");
  }
  std::string& last = taken.back();
  // The tail is copied before the resize cuts it off. Giving back 2 of "ab\ncd" queues "cd" first
  // and leaves "ab\n" as taken.
  Now.waiting.push_front(last.substr(last.size() - count));
  last.resize(last.size() - count);
}

void DescribeSystemError(unsigned long error, char* reason, std::size_t size) {
  // snprintf cuts the text to `size` and still ends it with a null.
  std::snprintf(reason, size, "scripted error %lu", error);
}
