// SPDX-License-Identifier: MIT

#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Runs the built program as a child process with its standard streams set up
// as a test needs, and collects what it wrote and how it ended.

// What the child gets as its standard input (the program has its own InputKind
// for what it finds there).
enum class ChildInput {
  File,      // a file holding the input (none: input at its end)
  Pipe,      // a pipe, fed the input by a writer that then closes it
  Fifo,      // a named pipe, fed the same way
  Socket,    // one end of a connected stream socket, fed the same way
  OpenPipe,  // a pipe holding input_text whose writer stays open until the child ends
  // A pipe whose read end the caller marked O_DIRECT with F_SETFL, which
  // makes no packets of it (POSIX only), fed as a Pipe.
  DirectMarkedPipe,
  // The controlling side of a pseudo-terminal, fed through the device side
  // as a Pipe is (POSIX only): a character device, but no terminal itself.
  TerminalMaster,
  // The controlling side of a pseudo-terminal in packet mode (TIOCPKT), each
  // of whose reads begins with a status byte; fed as a TerminalMaster (POSIX
  // only).
  PacketModeTerminalMaster,
  // The device side of a pseudo-terminal out of line mode, whose reads
  // return at once, with nothing, while nothing is typed (VMIN 0, VTIME 0);
  // typed into through the controlling side as a Pipe is fed, which stays
  // open until the child ends (POSIX only).
  KeyTerminalReturningAtOnce,
  // Each of input_packets as one packet or message, then the end:
  PacketSocket,    // a sequenced-packet socket (POSIX only)
  DatagramSocket,  // a datagram socket, which never ends (POSIX only)
  PacketPipe,      // a pipe in packet mode, O_DIRECT (POSIX only)
  MessagePipe,     // a named pipe in message mode (Windows only)
  // A UDP socket on the loopback, connected to a port where nothing listened
  // when it sent there: the ICMP "port unreachable" that came back is its
  // pending error (ECONNREFUSED) as the child starts. A socket bound to that
  // port since then sends input_packets (POSIX only).
  ErrorPendingDatagramSocket,
  // A datagram socket holding input_packets, all sent before the child
  // starts, whose read side its opener then shut (shutdown SHUT_RD): nothing
  // more can come (POSIX only).
  ShutDatagramSocket,
  // A named pipe whose server writes input_text, then flushes, disconnects
  // and closes it, as Windows documents the end of a pipe (Windows only).
  DisconnectingPipe,
  Null,       // the null device (/dev/null, NUL): at its end at once
  Closed,     // no standard input at all
  Directory,  // a directory, which cannot be read
  // A TCP connection on the loopback whose reading end has SO_RCVLOWAT 100:
  // poll(2) calls it readable only once 100 bytes wait. Fed input_text, then
  // held open until the child has ended (POSIX only).
  LowWaterSocket,
  // The server's end of a named pipe that no client has opened yet; a client
  // opens it after input_delay, writes input_text and closes (Windows only).
  ListeningPipe,
};

enum class OutputKind {
  File,          // a file, returned as RunResult::out
  DevFull,       // a device on which every write fails for lack of space
  ReadOnlyFile,  // a file opened for reading only, which refuses every write
  Closed,        // no standard output at all
  ClosedPipe,    // a pipe whose reader has already gone
  // One end of a TCP connection on the loopback whose other end, the
  // reader, has already closed it.
  SocketReaderGone,
  // A named pipe in message mode (Windows only): each write the child makes
  // arrives as one message, returned in RunResult::writes.
  MessagePipe,
  // A pipe in non-blocking mode (O_NONBLOCK, PIPE_NOWAIT) that the child's
  // first writes find full: filled beforehand on POSIX, of a 16-byte buffer
  // on Windows. Its reader begins output_delay after the start, slowly on
  // Windows; what the child wrote is returned as RunResult::out.
  NonBlockingPipe,
  // A named pipe whose server, the reader, has disconnected (Windows only).
  DisconnectedPipe,
  // A named pipe that no client has opened yet (Windows only): every write
  // fails with a reason that has no C library name.
  UnopenedPipe,
  // A named pipe in message mode and non-blocking mode (PIPE_NOWAIT) whose
  // buffer, 16 bytes, is smaller than most of the program's writes, with a
  // slow reader (Windows only), returned as RunResult::out.
  NonBlockingMessagePipe,
  // The server's end of a named pipe in no-wait mode (PIPE_NOWAIT) with
  // 16-byte buffers, whose client reads slowly and looks before each read, as
  // the slow readers above do (Windows only), returned as RunResult::out. The
  // end is duplex or open for writing only (PIPE_ACCESS_OUTBOUND), and the
  // pipe in byte or message mode:
  NoWaitServerPipe,
  NoWaitServerMessagePipe,
  NoWaitOutboundServerPipe,
  NoWaitOutboundServerMessagePipe,
};

struct RunRequest {
  ChildInput input = ChildInput::File;
  // The input is input_filler bytes of 'x', written in pieces so that the test
  // itself never holds them, then input_text.
  std::string input_text;
  std::uint64_t input_filler = 0;
  // The feeder waits this long before it writes input_text, or before each
  // of input_packets.
  std::chrono::milliseconds input_delay{0};
  // Packets or messages for the packet kinds; for a Pipe, writes made one
  // by one in place of input_text.
  std::vector<std::string> input_packets;
  // A NonBlockingPipe output is not read until this long after the start.
  std::chrono::milliseconds output_delay{0};
  // The child's standard input in non-blocking mode, as a caller may hand
  // over a description it shares (on Windows a Pipe becomes a named pipe in
  // PIPE_NOWAIT mode).
  bool nonblocking_input = false;
  OutputKind output = OutputKind::File;
  // The program to run (empty: the built array-report) and its arguments.
  std::string program;
  std::vector<std::string> arguments;
  // Runs the program under this command (a script, say) when not empty.
  std::vector<std::string> wrapper;
  // The child in a session of its own, without a controlling terminal (POSIX
  // only), as cron, an IDE's run button or ssh without -t start it.
  bool without_terminal = false;
  std::uint64_t file_size_limit = 0;  // bytes; 0 for none
  // The child is killed after this long, with all it started (on POSIX,
  // ChildGroup); a row whose fault is a wait that never ends gives a
  // shorter one.
  std::chrono::milliseconds time_limit{60'000};
};

struct RunResult {
  bool timed_out = false;
  bool exited = false;  // ended through exit, not a signal
  int exit_status = -1;
  int signal = 0;
  std::string out;
  std::string err;
  long max_resident_kib = 0;
  // The processor time that the child used, in user and system mode together.
  std::chrono::microseconds processor_time{0};
  // How long the child ran on after its feeder had written the whole input;
  // none where it ended before that.
  std::optional<std::chrono::milliseconds> ran_after_input;
  // What the next reader of the same input gets after the child has ended:
  // the rest of a File, Pipe, Fifo, Socket or packet input.
  std::string input_left;
  // Whether a non-blocking input is still in that mode after the child.
  bool input_still_nonblocking = false;
  // The size of each write to a MessagePipe output, in order.
  std::vector<std::size_t> writes;
};

RunResult RunProgram(const RunRequest& request);

// The built program's path, as the platform's own calls take it.
std::filesystem::path ProgramPath();

// Whether the platform can set a request up in this form; the reason if not.
std::string UnsupportedReason(const RunRequest& request);

// Whether the program runs under Wine (never on POSIX).
bool RunsUnderWine();
