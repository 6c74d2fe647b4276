// SPDX-License-Identifier: MIT

#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/child_posix.hpp"
#include "support/descriptor_posix.hpp"
#include "support/files.hpp"
#include "support/process_runner.hpp"

// The built program driven while it runs, as a person at a terminal or a
// script at the other end of its pipes drives it (POSIX only).

// Long enough for any program to have read what was typed and ended.
constexpr std::chrono::milliseconds Grace(300);

enum class Channel {
  Terminal,   // a pseudo-terminal, shared by input and output when both use it
  Pipe,       // a pipe of its own
  File,       // output only: a file, read when the program has ended
  Directory,  // input only: a directory, which cannot be read
};

struct SessionOptions {
  Channel input = Channel::Terminal;
  Channel output = Channel::Terminal;
  // A terminal's input: a line at a time, as a shell leaves it, or each byte
  // as it is typed.
  bool line_mode = true;
  // Out of line mode: how many bytes a read waits for (0: none, it returns
  // at once), and whether Enter arrives as a line feed (ICRNL) or, as after
  // `stty raw`, as the carriage return the key sends.
  unsigned char minimum_read = 1;
  bool enter_is_line_feed = true;
  // In line mode: EXTPROC set, as telnet's line mode sets it where the other
  // side edits the line; the terminal then hands over bytes as they come.
  bool other_side_edits = false;
  // Standard input handed over in non-blocking mode, as a caller may leave
  // the open file description it shares.
  bool nonblocking_input = false;
  // An output pipe handed over in non-blocking mode and filled up before the
  // program starts, so that its first writes find it full; the filler ('F'
  // bytes) is the start of the output.
  bool output_full_at_start = false;
  // In a session of its own whose controlling terminal is the
  // pseudo-terminal, as a shell on a terminal runs: its keys signal the
  // foreground process group, and every process of the session is ended
  // with it.
  bool own_session = false;
  // Started with SIGINT and SIGQUIT ignored (ChildStart::interrupts_ignored).
  bool interrupts_ignored = false;
  // Standard error on the output's pseudo-terminal too, read with it, in
  // place of a file.
  bool error_on_terminal = false;
  // Runs the program under this command, such as a tracer, if not empty.
  std::vector<std::string> wrapper;
  // The program to run (empty: the built array-report) and its arguments.
  std::string program;
  std::vector<std::string> arguments;
};

class Session {
 public:
  explicit Session(const SessionOptions& options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Collects the program's output until `done` holds for all collected so far
  // or `limit` has passed; returns all collected so far.
  std::string ReadOutputUntil(const std::function<bool(const std::string&)>& done,
                              std::chrono::milliseconds limit);

  // Collects the program's output until it is a whole report.
  std::string ReadReport(std::chrono::milliseconds limit);

  // Sends text to the program's input, as typed keys or a writer's bytes.
  void Type(const std::string& text);

  // Closes the writing end of an input pipe: end of input.
  void CloseInput();

  // Whether the program is still running after `grace` more time.
  bool RunningAfter(std::chrono::milliseconds grace);

  // Whether the program has stopped within `limit` (waitpid's WUNTRACED).
  bool StoppedWithin(std::chrono::milliseconds limit);

  // The process id of what was started (the wrapper, where there is one).
  [[nodiscard]] int ProcessId() const { return child_; }

  // Waits for the program to end (killing it after `limit`) and returns how
  // it ended and the processor time it used (a wrapper's and its own), with
  // its standard error, and its output when that is a File.
  RunResult Wait(std::chrono::milliseconds limit = std::chrono::minutes(1));

  // Closes the pseudo-terminal's controlling side, as a terminal window that
  // is closed does: the program's terminal hangs up.
  void HangUp();

  // Whether what was handed over in non-blocking mode (nonblocking_input,
  // output_full_at_start) is still in that mode.
  bool StillNonBlocking();

  // What the next reader of a terminal input would get: typed input that the
  // program left unread.
  std::string TerminalInputLeft();

 private:
  void Reap(bool block);

  Descriptor terminal_;         // the pseudo-terminal's controlling side
  Descriptor terminal_device_;  // the side the program uses
  Descriptor input_writer_;
  // The open file descriptions handed over in non-blocking mode, kept to
  // look at their mode afterwards.
  Descriptor nonblocking_input_;
  Descriptor nonblocking_output_;
  Descriptor output_reader_;
  int child_ = -1;
  bool ended_ = false;
  bool output_to_file_ = false;
  int status_ = 0;
  std::chrono::microseconds processor_time_{0};
  std::string output_;
  TemporaryDirectory directory_;
  // Ended first as the session goes: what the program left running goes too.
  ChildGroup group_;
};
