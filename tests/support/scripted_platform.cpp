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
  const char* operation;
};
struct WaitsForever {};
struct TooManyCalls {};

struct Play {
  const Script* script = nullptr;
  Run* run = nullptr;
  std::size_t next_step = 0;        // the first step that has not happened yet
  std::deque<std::string> waiting;  // arrived and not taken: writes, deliveries or packets
  std::size_t waiting_bytes = 0;
  std::size_t peeks_with_bytes = 0;
  std::size_t calls_left = 0;
};

Play Now;

[[noreturn]] void Misuse(const char* what) { throw std::logic_error(what); }

void Count(Call call, std::size_t count, InputRead answer = {InputAnswer::End, 0}) {
  if (Now.calls_left == 0) {
    throw TooManyCalls{};
  }
  --Now.calls_left;
  Now.run->calls.push_back({call, count, answer});
}

// The answer of the call just counted.
InputRead Answer(InputRead answer) {
  Now.run->calls.back().answer = answer;
  return answer;
}

void CheckKind(InputKind kind) {
  if (kind != Now.script->kind) {
    Misuse("a primitive was told another kind than StandardInputKind answered");
  }
}

bool IsPackets() { return Now.script->kind == InputKind::Packets; }

// Whether a read or a peek stops at the end of what one step brought.
bool StopsAtPieceEnd() {
  switch (Now.script->kind) {
    case InputKind::Seekable:  // a short read, as a file may give
    case InputKind::LineTerminal:
    case InputKind::Packets:
      return true;
    case InputKind::Peekable:
      return Now.script->messages;
    default:
      return false;
  }
}

// Everything that has happened by now arrives, up to the next step that
// makes time pass.
void Arrive() {
  const std::vector<Step>& steps = Now.script->steps;
  while (Now.next_step < steps.size()) {
    const Step& step = steps[Now.next_step];
    if (step.event == Event::Bytes || (step.event == Event::ZeroByte && IsPackets())) {
      Now.waiting.push_back(step.bytes);
      Now.waiting_bytes += step.bytes.size();
      ++Now.next_step;
    } else {
      return;
    }
  }
}

void PassStep() {
  ++Now.next_step;
  Arrive();
}

bool AtTheEnd() { return Now.next_step == Now.script->steps.size(); }

const Step& NextStep() { return Now.script->steps[Now.next_step]; }

// Copies up to `count` waiting bytes into `bytes`, from the first piece only
// where reads stop at a piece's end; removes them where `take`.
std::size_t CopyWaiting(char* bytes, std::size_t count, bool take, std::string* taken) {
  std::size_t copied = 0;
  std::size_t piece = 0;
  while (copied < count && piece < Now.waiting.size()) {
    std::string& front = Now.waiting[piece];
    const std::size_t part = std::min(count - copied, front.size());
    if (bytes != nullptr) {
      std::memcpy(bytes + copied, front.data(), part);
    }
    if (taken != nullptr) {
      taken->append(front, 0, part);
    }
    copied += part;
    if (take && Now.script->packet_reads) {
      Now.waiting_bytes -= front.size();  // the rest of the packet is lost
      Now.waiting.pop_front();
      break;
    }
    if (take) {
      front.erase(0, part);
      Now.waiting_bytes -= part;
      if (front.empty()) {
        Now.waiting.pop_front();
      } else {
        break;
      }
    } else if (part < front.size()) {
      break;
    } else {
      ++piece;
    }
    if (StopsAtPieceEnd()) {
      break;
    }
  }
  return copied;
}

InputRead ReadWaiting(char* bytes, std::size_t count) {
  if (IsPackets()) {
    std::string packet = std::move(Now.waiting.front());
    Now.waiting.pop_front();
    Now.waiting_bytes -= packet.size();
    std::memcpy(bytes, packet.data(), std::min(count, packet.size()));
    const std::size_t length = packet.size();
    Now.run->taken.push_back(std::move(packet));
    return {InputAnswer::Bytes, length};
  }
  std::string taken;
  const std::size_t copied = CopyWaiting(bytes, count, true, &taken);
  Now.run->taken.push_back(std::move(taken));
  return {InputAnswer::Bytes, copied};
}

// Another reader takes bytes from the front of a stream.
void RivalTakes(std::size_t count) {
  std::string& took = Now.run->rival_took;
  while (count > 0 && !Now.waiting.empty()) {
    std::string& front = Now.waiting.front();
    const std::size_t part = std::min(count, front.size());
    took.append(front, 0, part);
    front.erase(0, part);
    Now.waiting_bytes -= part;
    count -= part;
    if (front.empty()) {
      Now.waiting.pop_front();
    }
  }
}

std::size_t CallLimit(const Script& script) {
  std::size_t limit = 64;
  for (const Step& step : script.steps) {
    limit += 8 + 8 * step.bytes.size();
  }
  return limit;
}

void CollectWhatIsLeft() {
  std::vector<std::string>& left = Now.run->left;
  left.assign(Now.waiting.begin(), Now.waiting.end());
  const std::vector<Step>& steps = Now.script->steps;
  for (std::size_t step = Now.next_step; step < steps.size(); ++step) {
    if (steps[step].event == Event::Bytes ||
        (steps[step].event == Event::ZeroByte && IsPackets())) {
      left.push_back(steps[step].bytes);
    }
  }
}

}  // namespace

void Play(const Script& script, Run& run) {
  run.ending = Ending::Returned;
  run.failed_operation.clear();
  run.written.clear();
  run.calls.clear();
  run.taken.clear();
  run.rival_took.clear();
  Now = {};
  Now.script = &script;
  Now.run = &run;
  Now.calls_left = CallLimit(script);
  Arrive();
  try {
    PrepareConsole();
    WriteBytes("report", 6);
    DiscardInputLine();
  } catch (const SimulatedFailure& failure) {
    run.ending = Ending::Failed;
    run.failed_operation = failure.operation;
  } catch (const WaitsForever&) {
    run.ending = Ending::StillWaiting;
  } catch (const TooManyCalls&) {
    run.ending = Ending::CallLimit;
  }
  CollectWhatIsLeft();
}

}  // namespace simulation

using simulation::Call;
using simulation::Event;
using simulation::Now;

void FailConsole(const char* operation, const char* /*reason*/) {
  throw simulation::SimulatedFailure{operation};
}

void KeepWriteFailuresReportable() { simulation::Count(Call::KeepWriteFailuresReportable, 0); }

bool IsOutputTerminal() {
  simulation::Count(Call::IsOutputTerminal, 0);
  return Now.script->output_is_terminal;
}

void WriteAllToOutput(const char* bytes, std::size_t count) {
  simulation::Count(Call::Write, count);
  if (Now.script->write_fails) {
    FailConsole(WriteError, "scripted");
  }
  Now.run->written.append(bytes, count);
}

InputKind StandardInputKind() {
  simulation::Count(Call::Kind, 0);
  return Now.script->kind;
}

InputRead ReadInput(InputKind kind, char* bytes, std::size_t count) {
  simulation::CheckKind(kind);
  simulation::Count(Call::Read, count);
  if (count == 0) {
    simulation::Misuse("a read of zero bytes");
  }
  for (;;) {
    if (!Now.waiting.empty()) {
      return simulation::Answer(simulation::ReadWaiting(bytes, count));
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
        if (!Now.script->reads_wait) {
          return simulation::Answer({InputAnswer::NothingYet, 0});
        }
        simulation::PassStep();  // the read waits for what comes next
        break;
      case Event::ZeroByte:
        simulation::PassStep();
        return simulation::Answer({InputAnswer::NothingYet, 0});
      case Event::Failure:
        FailConsole(ReadError, "scripted");
      case Event::Bytes:
        simulation::Misuse("bytes that did not arrive");
    }
  }
}

void WaitForInput(InputKind kind) {
  simulation::CheckKind(kind);
  simulation::Count(Call::Wait, 0);
  if (!Now.waiting.empty()) {
    return;
  }
  if (simulation::AtTheEnd()) {
    if (Now.script->ends) {
      return;
    }
    throw simulation::WaitsForever{};
  }
  // Time passes: a quiet while, or a zero-byte write or terminal read that
  // the wait returns at (on Windows it takes an empty message with it).
  const Event next = simulation::NextStep().event;
  if (next == Event::Quiet || next == Event::ZeroByte) {
    simulation::PassStep();
  }
}

InputRead PeekInput(InputKind kind, char* bytes, std::size_t count) {
  simulation::CheckKind(kind);
  simulation::Count(Call::Peek, count);
  if (kind != InputKind::Peekable && kind != InputKind::Packets) {
    simulation::Misuse("a peek of an input that cannot be looked into");
  }
  if (!Now.script->can_peek) {
    return simulation::Answer({InputAnswer::CannotPeek, 0});
  }
  if (Now.waiting.empty()) {
    if (simulation::AtTheEnd()) {
      return simulation::Answer({Now.script->ends ? InputAnswer::End : InputAnswer::NothingYet, 0});
    }
    return simulation::Answer({simulation::NextStep().event == Event::Failure
                                   ? InputAnswer::CannotPeek
                                   : InputAnswer::NothingYet,
                               0});
  }
  InputRead seen{InputAnswer::Bytes, 0};
  if (kind == InputKind::Packets) {
    const std::string& packet = Now.waiting.front();
    std::memcpy(bytes, packet.data(), std::min(count, packet.size()));
    seen.Count = packet.size();
    if (!Now.script->tells_packet_length && seen.Count > count) {
      seen.Count = 2 * count;
    }
  } else {
    seen.Count = simulation::CopyWaiting(bytes, count, false, nullptr);
  }
  if (Now.peeks_with_bytes++ == Now.script->rival_after_peek) {
    simulation::RivalTakes(Now.script->rival_takes);
  }
  return simulation::Answer(seen);
}

std::size_t InputBytesWaiting() {
  simulation::Count(Call::BytesWaiting, 0);
  if (Now.script->kind != InputKind::Peekable) {
    simulation::Misuse("a count of the bytes waiting on an input that is not Peekable");
  }
  return Now.script->knows_waiting ? Now.waiting_bytes : UnknownCount;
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
  if (taken.empty() || count > taken.back().size()) {
    simulation::Misuse("a give-back of more than the last read took");
  }
  std::string& last = taken.back();
  Now.waiting.push_front(last.substr(last.size() - count));
  Now.waiting_bytes += count;
  last.resize(last.size() - count);
}

void DescribeSystemError(unsigned long error, char* reason, std::size_t size) {
  std::snprintf(reason, size, "scripted error %lu", error);
}
