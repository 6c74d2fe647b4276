// SPDX-License-Identifier: MIT

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "support/child_posix.hpp"
#include "support/files.hpp"
#include "support/report_check.hpp"
#include "support/session.hpp"

namespace {

// Opens a pseudo-terminal pair: `controlling` is the side the test types into and reads the screen
// from, `device` the side a program sees as its terminal. The modes are set before any child
// starts, so its first look finds them. O_NOCTTY keeps the terminal from becoming the test
// process's own controlling terminal.
void OpenTerminal(const SessionOptions& options, Descriptor& controlling, Descriptor& device) {
  controlling.Reset(Checked(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC), "posix_openpt"));
  // Both calls must precede the open below: Linux refuses to open the device of a pair that is
  // still locked.
  Checked(grantpt(controlling.Get()), "grantpt");
  Checked(unlockpt(controlling.Get()), "unlockpt");
  device.Reset(
      Checked(open(ptsname(controlling.Get()), O_RDWR | O_NOCTTY | O_CLOEXEC), "open pty"));
  termios settings{};
  Checked(tcgetattr(device.Get(), &settings), "tcgetattr");
  // The screen shows the program's bytes as they are, without typed echo.
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  if (options.other_side_edits) {
    settings.c_lflag |= EXTPROC;
  }
  if (!options.line_mode) {
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    // With VTIME at 0 no timer runs, so VMIN alone decides when a read returns: 0 at once, even
    // with nothing typed, 1 at the first byte, 5 once five bytes wait.
    settings.c_cc[VMIN] = options.minimum_read;
    settings.c_cc[VTIME] = 0;
    if (!options.enter_is_line_feed) {
      settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    }
  }
  Checked(tcsetattr(device.Get(), TCSANOW, &settings), "tcsetattr");
}

}  // namespace

Session::Session(const SessionOptions& options) {
  // Typing into a pipe whose reader has gone then fails with EPIPE, which Type reports, instead of
  // killing the whole test process.
  signal(SIGPIPE, SIG_IGN);
  if (options.input == Channel::Terminal || options.output == Channel::Terminal) {
    OpenTerminal(options, terminal_, terminal_device_);
  }
  // The child's own ends of its pipes, or its directory, closed once it has them.
  Descriptor input_for_child;
  Descriptor output_for_child;
  int ends[2];
  if (options.input == Channel::Pipe) {
    // Close-on-exec matters here: a child that inherited the writing end of its own input would
    // never see that input end after CloseInput.
    Checked(pipe2(ends, O_CLOEXEC), "pipe2");
    input_for_child.Reset(ends[0]);
    input_writer_.Reset(ends[1]);
  }
  if (options.input == Channel::Directory) {
    input_for_child.Reset(Checked(
        open(directory_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), "open directory"));
  }
  if (options.output == Channel::File) {
    output_for_child.Reset(Checked(
        open(directory_.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
        "open stdout"));
    output_to_file_ = true;
  }
  if (options.output == Channel::Pipe) {
    Checked(pipe2(ends, O_CLOEXEC), "pipe2");
    output_reader_.Reset(ends[0]);
    output_for_child.Reset(ends[1]);
  }
  const int child_input =
      options.input == Channel::Terminal ? terminal_device_.Get() : input_for_child.Get();
  const int child_output =
      options.output == Channel::Terminal ? terminal_device_.Get() : output_for_child.Get();
  if (options.nonblocking_input) {
    SetBlocking(child_input, false);
    // O_NONBLOCK belongs to the open file description, which duplicates share. This copy therefore
    // shows StillNonBlocking what the child did to the mode, even after the child has ended.
    nonblocking_input_.Reset(Checked(fcntl(child_input, F_DUPFD_CLOEXEC, 3), "dup"));
  }
  if (options.output_full_at_start) {
    SetBlocking(child_output, false);
    const std::string filler(4096, 'F');
    // Only a non-blocking descriptor gets out of this loop, by failing with EAGAIN once the pipe
    // is full. A pipe of 65536 bytes takes 16 of these writes and refuses the 17th.
    while (write(child_output, filler.data(), filler.size()) > 0) {
    }
    if (errno != EAGAIN) {
      ThrowSystemError("fill the output pipe");
    }
    nonblocking_output_.Reset(Checked(fcntl(child_output, F_DUPFD_CLOEXEC, 3), "dup"));
  }
  const Descriptor error(Checked(
      open(directory_.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
      "open stderr"));
  const int child_error = options.error_on_terminal ? terminal_device_.Get() : error.Get();

  ChildStart start;
  start.wrapper = options.wrapper;
  start.program = options.program;
  start.arguments = options.arguments;
  start.input = child_input;
  start.output = child_output;
  start.error = child_error;
  start.interrupts_ignored = options.interrupts_ignored;
  // Only a session leader can acquire a controlling terminal, so one option turns on both.
  start.new_session = options.own_session;
  start.controlling_terminal = options.own_session;
  child_ = StartChild(start, group_);
}

// The ended_ test keeps the signal from a process id that the system may have given to another
// process since the child was reaped.
Session::~Session() {
  if (!ended_) {
    kill(child_, SIGKILL);
    Reap(true);
  }
}

std::string Session::ReadReport(std::chrono::milliseconds limit) {
  return ReadOutputUntil(IsWholeReport, limit);
}

// Text gathers in output_ over successive calls, so `done` judges everything read since the start.
// The result looks the same whether `done` was met, the limit passed or the output closed; callers
// must check the text.
std::string Session::ReadOutputUntil(const std::function<bool(const std::string&)>& done,
                                     std::chrono::milliseconds limit) {
  if (output_to_file_) {
    return output_;  // read by Wait
  }
  const int source = output_reader_.IsOpen() ? output_reader_.Get() : terminal_.Get();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done(output_)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a millisecond left truncates to 0 and stops here, so poll never gets a negative
    // timeout, which would wait forever.
    if (left.count() <= 0) {
      break;
    }
    pollfd ready{source, POLLIN, 0};
    if (Checked(poll(&ready, 1, static_cast<int>(left.count())), "poll") == 0) {
      break;
    }
    char chunk[4096];
    const ssize_t count = read(source, chunk, sizeof chunk);
    if (count <= 0) {
      break;  // the program has closed its output
    }
    output_.append(chunk, static_cast<std::size_t>(count));
  }
  return output_;
}

// On a terminal the bytes pass through its input processing as keystrokes do: in line mode "\x04"
// acts as Ctrl+D. A partial write counts as a failure.
void Session::Type(const std::string& text) {
  const int target = input_writer_.IsOpen() ? input_writer_.Get() : terminal_.Get();
  if (write(target, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    ThrowSystemError("type");
  }
}

void Session::CloseInput() { input_writer_.Reset(); }

void Session::Reap(bool block) {
  if (ended_) {
    return;
  }
  rusage usage{};
  // Without blocking, wait4 returns 0 while the child runs, and nothing is recorded.
  if (Checked(wait4(child_, &status_, block ? 0 : WNOHANG, &usage), "wait4") == child_) {
    ended_ = true;
    // User and system time are added: 0 s 600000 us and 1 s 700000 us give 2.3 s.
    processor_time_ = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  }
}

// Looks at least once, even with no grace, and returns early if the child ends.
bool Session::RunningAfter(std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  do {
    Reap(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (!ended_ && std::chrono::steady_clock::now() < deadline);
  return !ended_;
}

bool Session::StoppedWithin(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    int status = 0;
    if (Checked(waitpid(child_, &status, WNOHANG | WUNTRACED), "waitpid") == child_) {
      if (WIFSTOPPED(status)) {
        return true;
      }
      // This waitpid has already collected the child's end, so it is recorded here; a later Reap
      // must not wait for it again.
      ended_ = true;
      status_ = status;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Output on a pipe or terminal is only what ReadOutputUntil has gathered; nothing more is read
// here. The files are read after the child has been reaped.
RunResult Session::Wait(std::chrono::milliseconds limit) {
  RunResult result;
  if (RunningAfter(limit)) {
    result.timed_out = true;
    kill(child_, SIGKILL);
    Reap(true);
  }
  RecordEnd(status_, result);
  result.processor_time = processor_time_;
  result.out = output_to_file_ ? ReadWholeFile(directory_.File("stdout")) : output_;
  result.err = ChildErrors(directory_.File("stderr"));
  return result;
}

std::string Session::TerminalInputLeft() {
  // Makes the loop stop when nothing is left instead of waiting for more typing. The flag also
  // shows through nonblocking_input_ when the input is this terminal, so StillNonBlocking has to
  // be asked first.
  Checked(fcntl(terminal_device_.Get(), F_SETFL, O_NONBLOCK), "fcntl");
  std::string left;
  char chunk[4096];
  ssize_t count = 0;
  while ((count = read(terminal_device_.Get(), chunk, sizeof chunk)) > 0) {
    left.append(chunk, static_cast<std::size_t>(count));
  }
  return left;
}

// Close-on-exec kept the child from holding a copy of this side, so closing it here hangs the
// terminal up.
void Session::HangUp() { terminal_.Reset(); }

// A descriptor that was never handed over in non-blocking mode is not open here and counts as
// unchanged.
bool Session::StillNonBlocking() {
  for (const Descriptor* kept : {&nonblocking_input_, &nonblocking_output_}) {
    if (kept->IsOpen() &&
        (Checked(fcntl(kept->Get(), F_GETFL), "fcntl F_GETFL") & O_NONBLOCK) == 0) {
      return false;
    }
  }
  return true;
}
