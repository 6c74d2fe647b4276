// SPDX-License-Identifier: MIT

// The built program's standard input, of every kind: the line taken and not
// a byte more, the end of input, inputs whose readiness the system tells late
// or never, and waits that never spin.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/case_name.hpp"
#include "support/files.hpp"
#include "support/process_runner.hpp"
#include "support/program_run.hpp"
#include "support/report_check.hpp"
#include "support/seeds.hpp"
#include "support/tracer.hpp"

namespace {

using case_name::PrintTo;

TEST(Program, EndsAfterTheFirstTypedLineWhileInputStaysOpen) {
  for (const char* typed : {"\n", "\r\n", "some words typed before Enter\r\nand a second line\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(typed)));
    RunRequest request;
    request.input = ChildInput::OpenPipe;
    request.input_text = typed;
    SKIP_IF_UNSUPPORTED(request);
    EXPECT_TRUE(RanNormally(RunProgram(request))) << "after the first line end";
  }
}

// The bytes a test expects and the bytes it got, compared without printing
// megabytes when they differ.
testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual) {
  if (expected == actual) {
    return testing::AssertionSuccess();
  }
  const auto difference =
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  return testing::AssertionFailure()
         << "expected " << expected.size() << " bytes, got " << actual.size()
         << "; they part at byte " << (difference.first - expected.begin()) << ": expected "
         << testing::PrintToString(
                std::string(difference.first, std::min(difference.first + 24, expected.end())))
         << ", got "
         << testing::PrintToString(
                std::string(difference.second, std::min(difference.second + 24, actual.end())));
}

class NextReaderTest : public testing::TestWithParam<InputCase> {};

// The count that a read of standard input logged by strace asked for, as
// written: "1" in `read(0, "x", 1) = 1` or in
// `recvfrom(0, 0x7ffc..., 1, MSG_DONTWAIT, NULL, NULL) = -1 EAGAIN`; empty
// where `line` is no such read.
std::string InputReadCount(const std::string& line) {
  std::size_t at = 0;
  for (const char* call : {"read(0, ", "recvfrom(0, "}) {
    if (line.rfind(call, 0) == 0) {
      at = std::strlen(call);
    }
  }
  if (at == 0) {
    return {};
  }
  if (line[at] == '"') {  // the bytes read, quoted, with \" and \\ escaped
    for (++at; at < line.size() && line[at] != '"'; ++at) {
      if (line[at] == '\\') {
        ++at;
      }
    }
  }
  const std::size_t count = line.find(", ", at);
  if (count == std::string::npos) {
    return {};
  }
  return line.substr(count + 2, line.find_first_not_of("0123456789", count + 2) - count - 2);
}

// Whether strace's `trace` shows reads of standard input (read or recv, on
// descriptor 0), each asking for one byte.
testing::AssertionResult ReadsOneByteEach(const std::string& trace) {
  std::istringstream lines(trace);
  std::size_t reads = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::string count = InputReadCount(line);
    if (count.empty()) {
      continue;
    }
    ++reads;
    if (count != "1") {
      return testing::AssertionFailure()
             << "a read asked for " << count << " bytes: " << line << "\nin:\n"
             << trace;
    }
  }
  if (reads == 0) {
    return testing::AssertionFailure() << "no read of standard input in:\n" << trace;
  }
  return testing::AssertionSuccess();
}

// Whether strace's `trace` shows a call on standard input that it refused.
bool RefusedACallOnTheInput(const std::string& trace) {
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(0, ") != std::string::npos && line.find("(INJECTED)") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The program reads one line and not a byte more: whoever reads the same
// input next, a shell script feeding several programs say, gets the rest.
// Where a probe of the input fails, it takes the path that loses nothing.
TEST_P(NextReaderTest, GetsEverythingAfterTheFirstLineFeed) {
  const InputCase& c = GetParam();
  // Longer than the pipe, the program's chunks and the runner's pieces, with
  // line feeds and carriage returns of its own.
  std::string rest = "the rest\r\n\nmore\n";
  rest += std::string(100'000, 'y') + "\r\nlast, without a line end";
  RunRequest request;
  request.input = c.input;
  request.input_filler = c.line_length;
  request.input_text = "\r\n" + rest;
  if (c.nonblocking) {
    request.nonblocking_input = true;
    request.input_delay = std::chrono::milliseconds(300);
  }
  SKIP_IF_UNSUPPORTED(request);
  const TemporaryDirectory directory;
  const std::string log = directory.File("strace").string();
  if (c.injected != nullptr) {
    const std::string injected = c.injected;
    if (injected.find("newfstatat") != std::string::npos && ARRAY_REPORT_PROGRAM_IS_STATIC == 0) {
      GTEST_SKIP() << "the dynamic loader makes the same call before the program starts";
    }
    if (std::string skip; !InjectInto(request, injected, log, skip)) {
      GTEST_SKIP() << skip;
    }
    // The reads are traced with the refused calls, to see how they take the line.
    request.wrapper =
        Strace({"-e", "trace=" + injected.substr(0, injected.find(':')) + ",read,recvfrom", "-e",
                "inject=" + injected},
               log);
    request.time_limit = std::chrono::seconds(20);
  }
  const RunResult result = RunProgram(request);
  EXPECT_TRUE(RanNormally(result));
  EXPECT_TRUE(SameBytes(rest, result.input_left));
  if (c.nonblocking) {
    EXPECT_TRUE(result.ran_after_input.has_value()) << "ended before its line came";
    EXPECT_TRUE(result.input_still_nonblocking) << "its mode was not left as it was";
  }
  if (c.injected != nullptr) {
    const std::string trace = ReadWholeFile(log);
    EXPECT_TRUE(RefusedACallOnTheInput(trace))
        << "the program never probed its input with a call that fails: " << trace;
    // Every row that refuses a probe leaves the kind of input unknown to the
    // program, which reads it as it reads a pipe.
    EXPECT_TRUE(ReadsOneByteEach(trace));
  }
}

// A pipe is read a byte per read, which takes about 3 us a byte on Linux and
// about 65 us under Wine: a line longer than the pipe, the program's chunk
// and the runner's pieces, read in seconds.
constexpr std::uint64_t LongPipeLine = POSIX_OR_WINDOWS(1 << 20, 128 << 10);

INSTANTIATE_TEST_SUITE_P(
    InputKinds, NextReaderTest,
    testing::Values(InputCase{"File", ChildInput::File, 10},
                    InputCase{"FileLongLine", ChildInput::File, 1 << 20},
                    InputCase{"Pipe", ChildInput::Pipe, 10},
                    InputCase{"PipeLongLine", ChildInput::Pipe, LongPipeLine},
                    InputCase{"Fifo", ChildInput::Fifo, 10},
                    InputCase{"Socket", ChildInput::Socket, 10},
                    InputCase{"SocketLongLine", ChildInput::Socket, 1 << 20},
                    // O_DIRECT set on a pipe's read end says nothing about packets.
                    InputCase{"PipeMarkedDirect", ChildInput::DirectMarkedPipe, 10},
                    // A character device that answers as a terminal would, yet no terminal;
                    // a line of odd length puts its line feed at an even offset, where
                    // reads of two bytes would take one past it.
                    InputCase{"TerminalMaster", ChildInput::TerminalMaster, 11},
                    // Each read brings a status byte before the data.
                    InputCase{"TerminalMasterInPacketMode", ChildInput::PacketModeTerminalMaster,
                              10},
                    InputCase{"PipeNonBlocking", ChildInput::Pipe, 10, true},
                    InputCase{"PipeLongLineNonBlocking", ChildInput::Pipe, LongPipeLine, true},
                    InputCase{"FifoNonBlocking", ChildInput::Fifo, 10, true},
                    InputCase{"SocketNonBlocking", ChildInput::Socket, 10, true},
                    InputCase{"SocketWhoseTypeIsRefused", ChildInput::Socket, 10, false,
                              "getsockopt:error=EPERM"},
                    InputCase{"SocketWhoseTypeIsUnknown", ChildInput::Socket, 10, false,
                              "getsockopt:error=ENOPROTOOPT"}),
    CaseName());

// Every probe of the kind refused: fstat(2) (newfstatat on x86-64 Linux),
// lseek(2), the terminal's ioctl(2) and the socket's getsockopt(2).
constexpr char EveryProbe[] = "newfstatat,lseek,ioctl,getsockopt:error=EPERM";

// Where fstat(2) is refused, the kind of input cannot be learnt: a byte per
// read loses nothing. Where lseek(2) is refused on a file, what was read past
// the line could not be given back: the file is read a byte at a time too.
// Where a character device's terminal settings are refused, it may be a
// terminal or the other side of one, which cannot be told apart: a byte per
// read again.
INSTANTIATE_TEST_SUITE_P(
    RefusedProbes, NextReaderTest,
    testing::Values(
        InputCase{"PipeWhoseKindIsRefused", ChildInput::Pipe, 10, false, "newfstatat:error=EPERM"},
        InputCase{"FileWhoseKindIsRefused", ChildInput::File, 10, false, "newfstatat:error=EPERM"},
        InputCase{"FileWhoseGiveBackIsRefused", ChildInput::File, 10, false, "lseek:error=EPERM"},
        InputCase{"TerminalMasterWhoseSettingsAreRefused", ChildInput::TerminalMaster, 10, false,
                  "ioctl:error=EPERM"},
        InputCase{"PipeWithEveryProbeRefused", ChildInput::Pipe, 10, false, EveryProbe},
        InputCase{"FileWithEveryProbeRefused", ChildInput::File, 10, false, EveryProbe},
        InputCase{"SocketWithEveryProbeRefused", ChildInput::Socket, 10, false, EveryProbe},
        InputCase{"TerminalMasterWithEveryProbeRefused", ChildInput::TerminalMaster, 10, false,
                  EveryProbe}),
    CaseName());

struct PiecesCase {
  const char* name;
  ChildInput input;
  std::vector<std::string> pieces;  // packets, messages or a pipe's writes
  std::string left;                 // what the next reader gets
  // Each piece comes a little after the one before, the first after the
  // wait began; else all are there before the program starts.
  bool late = true;
  const char* injected = nullptr;  // as in InputCase
};

// Long enough to be seen: a process starts in a few milliseconds on POSIX,
// in up to a few hundred under Wine.
constexpr std::chrono::milliseconds PieceDelay(POSIX_OR_WINDOWS(50, 300));

class InPiecesTest : public testing::TestWithParam<PiecesCase> {};

// Input that comes in pieces, each a little later than the one before:
// packets, messages, or a pipe's writes. One line is taken and the next
// reader gets all that can be kept, as array-report(1)'s STANDARD INPUT says
// for each kind. A Windows message-mode pipe hands a message over in parts
// without losing any, and a zero-byte message is a writer's zero-byte write,
// not the end of input.
TEST_P(InPiecesTest, TakesOneLineAndLeavesWhatCanBeKept) {
  const PiecesCase& c = GetParam();
  RunRequest request;
  request.input = c.input;
  request.input_packets = c.pieces;
  if (c.late) {
    request.input_delay = PieceDelay;
  }
  request.time_limit = std::chrono::seconds(20);
  SKIP_IF_UNSUPPORTED(request);
  const TemporaryDirectory directory;
  const std::string log = directory.File("strace").string();
  if (std::string skip; c.injected != nullptr && !InjectInto(request, c.injected, log, skip)) {
    GTEST_SKIP() << skip;
  }
  const RunResult result = RunProgram(request);
  EXPECT_TRUE(RanNormally(result));
  EXPECT_TRUE(SameBytes(c.left, result.input_left));
  if (c.injected != nullptr) {
    EXPECT_NE(ReadWholeFile(log).find("(INJECTED)"), std::string::npos)
        << "the program never made the call that fails: " << ReadWholeFile(log);
  }
}

// Packets whose line feed lies past the program's read chunk of 16 KiB.
const std::string LongPacket = std::string(16'384, 'x') + "\ntail";
const std::string LongDatagram = std::string(19'995, 'x') + "\ntail";

INSTANTIATE_TEST_SUITE_P(
    InputKinds, InPiecesTest,
    testing::Values(
        PiecesCase{
            "PacketSocket", ChildInput::PacketSocket, {"first\nsecond\n", "third\n"}, "third\n"},
        PiecesCase{"DatagramSocket",
                   ChildInput::DatagramSocket,
                   {"first\nsecond\n", "third\n"},
                   "third\n"},
        PiecesCase{"PacketSocketLineFeedInALaterPacket",
                   ChildInput::PacketSocket,
                   {"first", " line\nsecond\n", "third\n"},
                   "third\n"},
        PiecesCase{"DatagramSocketLineFeedInALaterPacket",
                   ChildInput::DatagramSocket,
                   {"first", " line\nsecond\n", "third\n"},
                   "third\n"},
        PiecesCase{"PacketSocketLongerThanAChunk",
                   ChildInput::PacketSocket,
                   {LongPacket, "second\n", "third\n"},
                   "second\nthird\n"},
        PiecesCase{"DatagramSocketLongerThanAChunk",
                   ChildInput::DatagramSocket,
                   {LongDatagram, "second\n", "third\n"},
                   "second\nthird\n"},
        PiecesCase{"PacketSocketEmptyPacketFirst",
                   ChildInput::PacketSocket,
                   {"", "first\n", "second\n"},
                   "second\n"},
        PiecesCase{"DatagramSocketEmptyPacketFirst",
                   ChildInput::DatagramSocket,
                   {"", "first\n", "second\n"},
                   "second\n"},
        // The error that an earlier datagram drew is reported once by the
        // system, ahead of the packets, and does not stop the look at them.
        PiecesCase{"DatagramSocketWithAnErrorPending",
                   ChildInput::ErrorPendingDatagramSocket,
                   {"abc", std::string(20'000, 'x'), "\n", "rest\n"},
                   "rest\n"},
        // Nothing more comes once the read side is shut: an empty datagram
        // first is a packet, and what is queued is all there is.
        PiecesCase{"ShutDatagramSocketEmptyPacketFirst",
                   ChildInput::ShutDatagramSocket,
                   {"", "line1\n", "line2\n"},
                   "line2\n",
                   false},
        // Two empty datagrams before the line: the second is no end either.
        PiecesCase{"ShutDatagramSocketTwoEmptyPacketsFirst",
                   ChildInput::ShutDatagramSocket,
                   {"", "", "line\n", "next\n"},
                   "next\n",
                   false},
        PiecesCase{"ShutDatagramSocketOfEmptyPackets",
                   ChildInput::ShutDatagramSocket,
                   {"", ""},
                   "",
                   false},
        PiecesCase{"ShutDatagramSocketEndingWithoutALineFeed",
                   ChildInput::ShutDatagramSocket,
                   {"abc"},
                   "",
                   false},
        PiecesCase{"MessagePipe",
                   ChildInput::MessagePipe,
                   {"first\nsecond\n", "third\n"},
                   "second\nthird\n"},
        PiecesCase{"MessagePipeZeroByteMessageFirst",
                   ChildInput::MessagePipe,
                   {"", "first\nsecond\n", "third\n"},
                   "second\nthird\n"},
        // The wait has begun, with nothing waiting, when the empty line comes.
        PiecesCase{"PipeEmptyLineComesLate", ChildInput::Pipe, {"\n", "second\n"}, "second\n"},
        // The sender goes before a line feed: an empty peek or read then is
        // the end of input, also where an empty packet waits as the sender
        // goes.
        PiecesCase{"PacketSocketEndingWithoutALineFeed",
                   ChildInput::PacketSocket,
                   {"first", "second"},
                   ""},
        PiecesCase{
            "PacketSocketEndingAfterAnEmptyPacket", ChildInput::PacketSocket, {"first", ""}, ""},
        PiecesCase{"PacketSocketOfAnEmptyPacketWhoseSenderHasGone",
                   ChildInput::PacketSocket,
                   {""},
                   "",
                   false}),
    CaseName());

// A packet longer than the program's read chunk, without a line feed.
const std::string LongPacketWithoutALineFeed(20'000, 'x');

// Where poll(2) is refused, an empty peek cannot be told from the end: it is
// taken for the end, which takes nothing more. At a datagram socket, where
// nothing waits and poll, refused or interrupted, cannot say whether its read
// side was shut, nothing is "not yet": the wait goes on for the packets that
// come late. Where the peek is refused, packets are read into the chunk as it
// is, and one longer than that is taken for the line's last, since its unseen
// rest may have held the line feed.
INSTANTIATE_TEST_SUITE_P(RefusedProbes, InPiecesTest,
                         testing::Values(PiecesCase{"DatagramSocketWithPollRefused",
                                                    ChildInput::DatagramSocket,
                                                    {"first", " line\n", "second\n"},
                                                    "second\n",
                                                    true,
                                                    "poll,ppoll:error=EPERM"},
                                         PiecesCase{"DatagramSocketWithPollInterrupted",
                                                    ChildInput::DatagramSocket,
                                                    {"first", " line\n", "second\n"},
                                                    "second\n",
                                                    true,
                                                    "poll,ppoll:error=EINTR"},
                                         PiecesCase{"PacketSocketEndingWithPollRefused",
                                                    ChildInput::PacketSocket,
                                                    {"first", "second"},
                                                    "",
                                                    true,
                                                    "poll,ppoll:error=EPERM"},
                                         PiecesCase{"PacketSocketEmptyPacketFirstWithPollRefused",
                                                    ChildInput::PacketSocket,
                                                    {"", "first\n", "second\n"},
                                                    "first\nsecond\n",
                                                    false,
                                                    "poll,ppoll:error=EPERM"},
                                         PiecesCase{"PacketSocketWhosePeekIsRefused",
                                                    ChildInput::PacketSocket,
                                                    {"first\nsecond\n", "third\n"},
                                                    "third\n",
                                                    true,
                                                    "recvmsg:error=EPERM"},
                                         PiecesCase{
                                             "PacketSocketLongerThanAChunkWhosePeekIsRefused",
                                             ChildInput::PacketSocket,
                                             {LongPacketWithoutALineFeed, "second\n", "third\n"},
                                             "second\nthird\n",
                                             true,
                                             "recvmsg:error=EPERM"}),
                         CaseName());

// A pipe in packet mode (O_DIRECT on its writer's end), which its reader
// reads as any pipe: the line ends at the first packet that begins with a
// line feed, or at the end of input, and the packets after it are left whole.
INSTANTIATE_TEST_SUITE_P(
    PacketPipes, InPiecesTest,
    testing::Values(PiecesCase{"AllThereAtTheStart",
                               ChildInput::PacketPipe,
                               {"first\nsecond\n", "third\n"},
                               "",
                               false},
                    PiecesCase{
                        "ComingLate", ChildInput::PacketPipe, {"first\nsecond\n", "third\n"}, ""},
                    PiecesCase{"LineFeedInALaterPacket",
                               ChildInput::PacketPipe,
                               {"first", " line\nsecond\n", "third\n"},
                               "",
                               false},
                    PiecesCase{"LineFeedInALaterPacketComingLate",
                               ChildInput::PacketPipe,
                               {"first", " line\nsecond\n", "third\n"},
                               ""},
                    PiecesCase{"LineFeedStartingAPacket",
                               ChildInput::PacketPipe,
                               {"first", "\nsecond\n", "third\n"},
                               "third\n",
                               false},
                    PiecesCase{"LineFeedStartingAPacketComingLate",
                               ChildInput::PacketPipe,
                               {"first", "\nsecond\n", "third\n"},
                               "third\n"}),
    CaseName());

struct EndCase {
  const char* name;
  ChildInput input;
  std::string text;  // all there is, without a line feed
  bool nonblocking = false;
};

class InputEndTest : public testing::TestWithParam<EndCase> {};

// Input that ends before a line feed, or holds nothing at all, ends the wait:
// the run exits 0, with no error, however the writer went away.
TEST_P(InputEndTest, EndsTheWaitAndTheRunExitsZero) {
  const EndCase& c = GetParam();
  RunRequest request;
  request.input = c.input;
  request.input_text = c.text;
  request.input_delay = std::chrono::milliseconds(100);
  request.nonblocking_input = c.nonblocking;
  // Input at its end is seen at once; a wait that never ends is the fault.
  request.time_limit = std::chrono::seconds(10);
  SKIP_IF_UNSUPPORTED(request);
  const RunResult result = RunProgram(request);
  EXPECT_TRUE(RanNormally(result)) << "after the input ended";
}

INSTANTIATE_TEST_SUITE_P(
    InputKinds, InputEndTest,
    testing::Values(EndCase{"FileWithoutALineFeed", ChildInput::File, "abc"},
                    EndCase{"EmptyFile", ChildInput::File, ""},
                    EndCase{"PipeWithoutALineFeed", ChildInput::Pipe, "abc"},
                    EndCase{"EmptyPipe", ChildInput::Pipe, ""},
                    EndCase{"PipeWithoutALineFeedNonBlocking", ChildInput::Pipe, "abc", true},
                    EndCase{"FifoWithoutALineFeed", ChildInput::Fifo, "abc"},
                    EndCase{"SocketWithoutALineFeed", ChildInput::Socket, "abc"},
                    EndCase{"EmptySocket", ChildInput::Socket, ""},
                    EndCase{"EmptyPacketSocket", ChildInput::PacketSocket, ""},
                    // The server flushes, disconnects and closes its end.
                    EndCase{"DisconnectedPipeWithoutALineFeed", ChildInput::DisconnectingPipe,
                            "abc"},
                    EndCase{"DisconnectedEmptyPipe", ChildInput::DisconnectingPipe, ""}),
    CaseName());

// Long enough for the program to be waiting when the line comes, under Wine
// too.
constexpr std::chrono::milliseconds LineDelay(300);

struct UnreportedReadinessCase {
  const char* name;
  ChildInput input;
  std::string text;  // all the input, written once the wait has begun
  std::string left;  // what the next reader gets
  bool nonblocking = false;
  // Calls that strace makes fail, where not null: as a seccomp filter refuses
  // them.
  const char* injected = nullptr;
};

class UnreportedReadinessTest : public testing::TestWithParam<UnreportedReadinessCase> {};

// The line comes after the wait began, on an input whose readiness the system
// tells late or not at all, or whose end it tells as an error: the wait ends
// once the line is there (or the input has ended), the run exits 0, and the
// next reader gets the rest.
TEST_P(UnreportedReadinessTest, EndsTheWaitWithNothingLost) {
  const UnreportedReadinessCase& c = GetParam();
  RunRequest request;
  request.input = c.input;
  request.input_text = c.text;
  request.input_delay = LineDelay;
  request.nonblocking_input = c.nonblocking;
  // The fault is a wait that never ends.
  request.time_limit = std::chrono::seconds(15);
  std::string skip = UnsupportedReason(request);
  const TemporaryDirectory directory;
  const std::string log = directory.File("strace").string();
  if (skip.empty() && c.injected != nullptr) {
    InjectInto(request, c.injected, log, skip);
  }
  if (!skip.empty()) {
    GTEST_SKIP() << skip;
  }
  const RunResult result = RunProgram(request);
  EXPECT_TRUE(RanNormally(result));
  EXPECT_EQ(result.input_left, c.left);
  if (c.injected != nullptr) {
    EXPECT_NE(ReadWholeFile(log).find("(INJECTED)"), std::string::npos)
        << "the program never made the call that fails: " << ReadWholeFile(log);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, UnreportedReadinessTest,
    testing::Values(
        // poll(2) calls the socket readable only once 100 bytes wait, and the
        // writer keeps the connection open.
        UnreportedReadinessCase{"SocketWithALowWaterMark", ChildInput::LowWaterSocket,
                                "line\r\nthe rest\n", "the rest\n"},
        UnreportedReadinessCase{"SocketWithALowWaterMarkNonBlocking", ChildInput::LowWaterSocket,
                                "line\r\nthe rest\n", "the rest\n", true},
        // Its type refused too: taken for a stream whose blocking read may sleep.
        UnreportedReadinessCase{"SocketWithALowWaterMarkWhoseTypeIsRefused",
                                ChildInput::LowWaterSocket, "line\r\nthe rest\n", "the rest\n",
                                false, "getsockopt:error=EPERM"},
        // A read would serve these: the wait between reads must not need poll.
        UnreportedReadinessCase{"PipeNonBlockingWithPollRefused", ChildInput::Pipe,
                                "line\r\nthe rest\n", "the rest\n", true, "poll,ppoll:error=EPERM"},
        UnreportedReadinessCase{"SocketNonBlockingWithPollRefused", ChildInput::Socket,
                                "line\r\nthe rest\n", "the rest\n", true, "poll,ppoll:error=EPERM"},
        // Linux says that a pseudo-terminal's other side has closed by EIO.
        UnreportedReadinessCase{"TerminalMasterWhoseOtherSideClosesWithoutALineFeed",
                                ChildInput::TerminalMaster, "abc", ""},
        UnreportedReadinessCase{"TerminalMasterWhoseOtherSideClosesEmpty",
                                ChildInput::TerminalMaster, "", ""},
        // No client has opened the named pipe when the wait begins; one opens
        // it later and writes the line.
        UnreportedReadinessCase{"NamedPipeBeforeItsClientConnects", ChildInput::ListeningPipe,
                                "line\r\nthe rest\n", "the rest\n"}),
    CaseName());

// A wait that sleeps between its looks at an input or output that the
// system cannot wait for pauses 1 ms at first, twice as long each time, up
// to 64 ms: a second of it is some twenty looks of a few calls each. A wait
// that tries again at once spins, and makes thousands of calls in that
// second, strace answering each. The calls beyond those of the same run
// without the wait, counted by strace whatever they are, are held to a
// count that lies far from both; load only makes a sleeping wait's pauses
// longer and its calls fewer. Where the calls are counted, the wait's
// processor time says no more: the Windows build, which strace cannot
// watch, measures it instead (timed_test.cpp).
constexpr std::chrono::seconds CountedWait(1);
constexpr std::size_t MostCallsOfACountedWait = 300;

// The calls that the run of `c` makes beyond the same run without the wait,
// under strace failing `injected` where not empty; an empty `skip`, or why
// they cannot be counted here.
std::size_t CallsOfTheWaitBeyondTheRun(const WaitCase& c, const std::string& injected,
                                       std::string& skip) {
  RunRequest request = WaitingRequest(c, CountedWait);
  // The same array in both runs: the report's form sets how many writes it
  // takes.
  request.program = ARRAY_REPORT_SEEDED_PROGRAM;
  request.arguments = {SeedArgumentGiving(ReportForm::NamesAPosition)};
  RunRequest unhindered = request;
  unhindered.input_delay = unhindered.output_delay = std::chrono::milliseconds(0);
  skip = UnsupportedReason(request);
  if (!skip.empty()) {
    return 0;
  }
#ifdef _WIN32
  skip =
      "strace, which counts the calls, watches Linux programs only: the timed tests "
      "measure the wait's processor time there";
  return 0;
#endif
  const TemporaryDirectory directory;
  const std::string log = directory.File("strace").string();
  const std::string unhindered_log = directory.File("strace-unhindered").string();
  std::vector<std::string> options;
  if (!injected.empty()) {
    options = {"-e", "inject=" + injected};
  }
  request.wrapper = Strace(options, log);
  unhindered.wrapper = Strace(options, unhindered_log);
  if (request.wrapper.empty()) {
    skip = "strace, which counts the calls, is not on the PATH";
    return 0;
  }
  const RunResult unhindered_result = RunProgram(unhindered);
  EXPECT_TRUE(RanNormally(unhindered_result)) << "without the wait";
  const RunResult result = RunProgram(request);
  EXPECT_TRUE(RanNormally(result));
  // A run cannot write a whole report to a full output before its reader
  // begins; one that waits for its input can end before its line comes.
  if (c.output == OutputKind::File) {
    EXPECT_TRUE(result.ran_after_input.has_value()) << "ended before its line came";
  }
  const std::string calls = ReadWholeFile(log);
  if (!injected.empty()) {
    EXPECT_NE(calls.find("(INJECTED)"), std::string::npos)
        << "the program never made the call that fails: " << calls;
  }
  const auto lines = [](const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  const std::size_t waited = lines(calls);
  const std::size_t without = lines(ReadWholeFile(unhindered_log));
  return waited > without ? waited - without : 0;
}

class WaitCostTest : public testing::TestWithParam<WaitCase> {};

TEST_P(WaitCostTest, SleepsBetweenItsLooks) {
  std::string skip;
  const std::size_t calls = CallsOfTheWaitBeyondTheRun(GetParam(), "", skip);
  if (!skip.empty()) {
    GTEST_SKIP() << skip;
  }
  EXPECT_LE(calls, MostCallsOfACountedWait)
      << "calls in " << CountedWait.count() << " second's wait beyond the same run without it";
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitCostTest, testing::ValuesIn(CostedWaits()), CaseName());

// Where poll(2) is refused, the wait between reads or writes is a pause of
// its own: counted as above, it makes a few calls a pause, while one that
// tries again at once spins.
class RefusedPollCostTest : public testing::TestWithParam<WaitCase> {};

// The program kept waiting for its line, or for the reader of its full
// output, with every poll refused: it sleeps between its looks, and then
// ends normally.
TEST_P(RefusedPollCostTest, SleepsBetweenItsLooks) {
  std::string skip;
  const std::size_t calls = CallsOfTheWaitBeyondTheRun(GetParam(), "poll,ppoll:error=EPERM", skip);
  if (!skip.empty()) {
    GTEST_SKIP() << skip;
  }
  EXPECT_LE(calls, MostCallsOfACountedWait)
      << "calls in " << CountedWait.count() << " second's wait beyond the same run without it";
}

INSTANTIATE_TEST_SUITE_P(Waits, RefusedPollCostTest,
                         testing::Values(WaitCase{"NonBlockingPipe", ChildInput::Pipe, true},
                                         WaitCase{"NonBlockingSocket", ChildInput::Socket, true},
                                         // Its reads bring nothing at once, and its hang-up probe
                                         // is a poll too.
                                         WaitCase{"KeyTerminalReturningAtOnce",
                                                  ChildInput::KeyTerminalReturningAtOnce},
                                         WaitCase{"FullNonBlockingOutput", ChildInput::File, false,
                                                  OutputKind::NonBlockingPipe}),
                         CaseName());

// The calls with which a wait reads or waits for its input, or pauses.
const std::vector<std::string> WaitCalls = {
    "-e", "trace=read,recvfrom,recvmsg,poll,ppoll,nanosleep,clock_nanosleep"};

// A blocking input is waited for in one read that sleeps until the line
// comes: the read of the line, and no more than a few calls around it. A
// wait made of bounded polls and reads that do not wait makes dozens over
// two seconds.
constexpr std::chrono::seconds BlockingWait(2);
constexpr std::size_t MostCallsOfASleepingWait = 4;

// The lines of an strace log that are calls on standard input, or pauses:
// not the dynamic loader's or a sanitizer's reads of files of their own.
std::size_t CallsOfTheWait(const std::string& log) {
  static const char* const starts[] = {"read(0,",         "recvfrom(0,",   "recvmsg(0,",
                                       "poll([{fd=0,",    "ppoll([{fd=0,", "nanosleep(",
                                       "clock_nanosleep("};
  std::size_t count = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (std::any_of(std::begin(starts), std::end(starts),
                    [&line](const char* start) { return line.rfind(start, 0) == 0; })) {
      ++count;
    }
  }
  return count;
}

class WaitCallsTest : public testing::TestWithParam<WaitCase> {};

TEST_P(WaitCallsTest, SleepsInOneRead) {
  RunRequest request = WaitingRequest(GetParam(), BlockingWait);
  SKIP_IF_UNSUPPORTED(request);
#ifdef _WIN32
  GTEST_SKIP() << "strace, which counts the calls, watches Linux programs only";
#endif
  const TemporaryDirectory directory;
  const std::string log = directory.File("strace").string();
  request.wrapper = Strace(WaitCalls, log);
  if (request.wrapper.empty()) {
    GTEST_SKIP() << "strace, which counts the calls, is not on the PATH";
  }
  EXPECT_TRUE(RanNormally(RunProgram(request)));
  const std::string calls = ReadWholeFile(log);
  EXPECT_LE(CallsOfTheWait(calls), MostCallsOfASleepingWait)
      << "in " << BlockingWait.count() << " seconds' wait:\n"
      << calls;
}

INSTANTIATE_TEST_SUITE_P(BlockingInputs, WaitCallsTest,
                         testing::Values(WaitCase{"EmptyPipe", ChildInput::Pipe},
                                         WaitCase{"EmptySocket", ChildInput::Socket},
                                         WaitCase{"EmptyFifo", ChildInput::Fifo}),
                         CaseName());

// A poll that fails as interrupted (a filter or a tracer can make it: the
// program installs no signal handler) is followed by a pause, as a refused
// one is, and is never made again at once: two seconds' wait are some 40
// pauses (1 ms doubling up to 64 ms) of up to four calls each, about 150
// calls, and the limit leaves room for a line that comes late on a loaded
// machine; a wait that polls again at once makes tens of thousands. Then it
// takes its line. The inputs are those where a poll is the wait, or asks
// whether the input has ended.
constexpr std::chrono::seconds InterruptedPollWait(2);
constexpr std::size_t MostCallsOfAPausingWait = 400;

class InterruptedPollCallsTest : public testing::TestWithParam<WaitCase> {};

TEST_P(InterruptedPollCallsTest, PausesAfterEachAndTakesTheLine) {
  RunRequest request = WaitingRequest(GetParam(), InterruptedPollWait);
  request.time_limit = InterruptedPollWait + std::chrono::seconds(10);
  SKIP_IF_UNSUPPORTED(request);
#ifdef _WIN32
  GTEST_SKIP() << "strace, which interrupts the polls and counts the calls, watches Linux "
                  "programs only";
#endif
  const TemporaryDirectory directory;
  const std::string log = directory.File("strace").string();
  std::vector<std::string> options = WaitCalls;
  options.insert(options.end(), {"-e", "inject=poll,ppoll:error=EINTR"});
  request.wrapper = Strace(options, log);
  if (request.wrapper.empty()) {
    GTEST_SKIP() << "strace, which interrupts the polls, is not on the PATH";
  }
  const RunResult result = RunProgram(request);
  EXPECT_TRUE(RanNormally(result));
  EXPECT_TRUE(result.ran_after_input.has_value()) << "ended before its line came";
  const std::string calls = ReadWholeFile(log);
  EXPECT_NE(calls.find("(INJECTED)"), std::string::npos) << "the program never called poll";
  EXPECT_LE(CallsOfTheWait(calls), MostCallsOfAPausingWait)
      << "in " << InterruptedPollWait.count() << " seconds' wait, the first calls:\n"
      << calls.substr(0, 4000);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, InterruptedPollCallsTest,
    testing::Values(WaitCase{"NonBlockingPipe", ChildInput::Pipe, true},
                    // Each look for a packet asks poll whether the socket was shut.
                    WaitCase{"DatagramSocket", ChildInput::DatagramSocket},
                    // Each read that brings nothing asks poll whether the
                    // terminal hung up.
                    WaitCase{"KeyTerminalReturningAtOnce", ChildInput::KeyTerminalReturningAtOnce}),
    CaseName());

}  // namespace
