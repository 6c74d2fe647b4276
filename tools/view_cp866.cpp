// SPDX-License-Identifier: MIT

// view-cp866 [--] PROGRAM [ARGUMENT...]
// view-cp866 --help | --version
//
// Runs a program that writes code page 866, as array-report does, and shows
// its standard output on this terminal in the terminal's own character set,
// each piece as soon as the program writes it. What the program writes to a
// standard error on the terminal is shown the same way, in the order in which
// the program wrote it. Without a terminal, or on one that is code page 866
// already, the program runs as it is. Exits as the program did. The C or
// POSIX locale is taken for UTF-8 (see DisplayCharset).

#include <langinfo.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "console/coverage_profile.hpp"
#include "tools/terminal_view.hpp"

namespace {

constexpr char ToolName[] = "view-cp866";
constexpr char Usage[] = "usage: view-cp866 [--] PROGRAM [ARGUMENT...]";

void Report(const char* operation, int error) {
  std::fprintf(stderr, "%s: %s: %s\n", ToolName, operation, std::strerror(error));
}

[[noreturn]] void Fail(const char* operation, int error) {
  Report(operation, error);
  std::exit(1);
}

// Between fork and exec: the atexit handlers and the stdio buffers are the
// viewer's, not the child's to run or flush.
[[noreturn]] void FailInChild(const char* operation, int error, int status) {
  Report(operation, error);
  _exit(status);
}

[[noreturn]] void UsageError(const char* argument) {
  std::fprintf(stderr, "%s: unknown option: %s; %s\n", ToolName, argument, Usage);
  std::exit(2);
}

// --help and --version: the text on standard output, and the end.
[[noreturn]] void PrintAndExit(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
    Fail("write error", errno);
  }
  std::exit(0);
}

std::string Help() {
  return std::string(Usage) +
         "\n"
         "       view-cp866 --help | --version\n"
         "Runs PROGRAM and shows its code page 866 output on this terminal in the\n"
         "terminal's own character set, which LC_ALL, LC_CTYPE or LANG names (UTF-8\n"
         "in the C locale). Exits as PROGRAM did.\n"
         "  --help     show this help and exit\n"
         "  --version  show the version and exit\n"
         "  --         end the options: PROGRAM may begin with '-'\n";
}

// The command to run: the arguments from the first that is not an option,
// or from the one after "--".
char** ParseOptions(int argc, char** argv) {
  int first = 1;
  for (; first < argc; ++first) {
    const std::string_view argument = argv[first];
    if (argument == "--") {
      ++first;
      break;
    }
    if (argument == "--help") {
      PrintAndExit(Help());
    }
    if (argument == "--version") {
      PrintAndExit(std::string(ToolName) + " (array-report) " ARRAY_REPORT_VERSION "\n");
    }
    if (argument.size() > 1 && argument.front() == '-') {
      UsageError(argv[first]);
    }
    break;
  }
  if (first >= argc) {
    std::fprintf(stderr, "%s\n", Usage);
    std::exit(2);
  }
  return argv + first;
}

// Sets a signal's disposition; the one it had is left in `previous`.
void SetDisposition(int signal, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  if (sigemptyset(&action.sa_mask) != 0 || sigaction(signal, &action, previous) != 0) {
    Fail("sigaction", errno);
  }
}

// Ctrl+C and Ctrl+\ are for the program: this process ignores them while it
// shows the output, and the program gets them as this process was started
// with them, ignored under nohup or a script that ignores them.
struct InterruptDispositions {
  struct sigaction Interrupt;
  struct sigaction Quit;
};

InterruptDispositions IgnoreInterrupts() {
  InterruptDispositions inherited{};
  SetDisposition(SIGINT, SIG_IGN, &inherited.Interrupt);
  SetDisposition(SIGQUIT, SIG_IGN, &inherited.Quit);
  return inherited;
}

void RestoreInChild(const InterruptDispositions& inherited) {
  if (sigaction(SIGINT, &inherited.Interrupt, nullptr) != 0 ||
      sigaction(SIGQUIT, &inherited.Quit, nullptr) != 0) {
    FailInChild("sigaction", errno, 1);
  }
}

// Writes to the terminal; a failure is reported once, and the rest of the
// program's output is still read, so that the program is not cut short.
void Show(int terminal, const std::string& text, bool& failed) {
  std::size_t done = 0;
  while (!failed && done < text.size()) {
    const ssize_t written = write(terminal, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      Report("write error", errno);
      failed = true;
    } else {
      done += static_cast<std::size_t>(written);
    }
  }
}

int WaitStatus(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      Fail("waitpid", errno);
    }
  }
  return status;
}

// Ends as the program ended: killed by the same signal, so that a shell
// stops a list of commands after Ctrl+C as it would for the program itself
// (without a core file of the viewer's own), or with its exit status, 1
// where the program succeeded but showing its output failed.
[[noreturn]] void EndAsTheProgramDid(int status, bool failed) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const rlimit no_core{0, 0};
    if (setrlimit(RLIMIT_CORE, &no_core) != 0) {
      Fail("setrlimit", errno);
    }
    SetDisposition(signal, SIG_DFL, nullptr);
    sigset_t only{};
    if (sigemptyset(&only) != 0 || sigaddset(&only, signal) != 0 ||
        sigprocmask(SIG_UNBLOCK, &only, nullptr) != 0) {
      Fail("sigprocmask", errno);
    }
    WriteCoverageProfile();
    if (raise(signal) != 0) {
      Fail("raise", errno);
    }
    std::exit(128 + signal);  // a signal that does not end a process
  }
  const int code = WEXITSTATUS(status);
  std::exit(code != 0 ? code : (failed ? 1 : 0));
}

// One of the program's output streams, read from a pipe and shown on the
// terminal descriptor it stands for.
struct Stream {
  int PipeEnd;
  int Terminal;
};

// Where the program's output can no longer be read: says why, waits for the
// program to end, which it does once it is done with the closed pipes or
// its writes to them fail, and fails.
[[noreturn]] void StopShowing(Stream (&streams)[2], pid_t child, const char* operation, int error) {
  Report(operation, error);
  for (const Stream& stream : streams) {
    if (stream.PipeEnd >= 0) {
      close(stream.PipeEnd);  // failing or not, it is no longer read
    }
  }
  WaitStatus(child);
  std::exit(1);
}

// Reads what the program wrote to one stream and shows it; at the stream's
// end, closes it. Returns 0, or the read's error.
int ShowChunk(Stream& stream, TerminalView& view, bool& failed) {
  char chunk[4096];
  const ssize_t got = read(stream.PipeEnd, chunk, sizeof chunk);
  if (got < 0) {
    return errno == EINTR ? 0 : errno;
  }
  if (got == 0) {
    const int end = stream.PipeEnd;
    stream.PipeEnd = -1;
    return close(end) == 0 ? 0 : errno;
  }
  Show(stream.Terminal, view.Convert({chunk, static_cast<std::size_t>(got)}), failed);
  return 0;
}

// Shows what the program writes until it has closed both streams. Standard
// output goes first when both have something: whatever the program wrote to
// it before it wrote to standard error is in its pipe by then, so the two
// show in the program's order.
void ShowUntilClosed(Stream (&streams)[2], pid_t child, TerminalView& view, bool& failed) {
  for (;;) {
    pollfd waiting[2];
    Stream* owners[2];
    nfds_t count = 0;
    for (Stream& stream : streams) {
      if (stream.PipeEnd >= 0) {
        owners[count] = &stream;
        waiting[count++] = {stream.PipeEnd, POLLIN, 0};
      }
    }
    if (count == 0) {
      return;
    }
    if (poll(waiting, count, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      StopShowing(streams, child, "poll", errno);
    }
    // poll returned one at least: the first that it marked.
    nfds_t first = 0;
    while (first + 1 < count && waiting[first].revents == 0) {
      ++first;
    }
    if (const int error = ShowChunk(*owners[first], view, failed); error != 0) {
      StopShowing(streams, child, "read error", error);
    }
  }
}

void MakePipe(int (&ends)[2]) {
  if (pipe(ends) != 0) {
    Fail("pipe", errno);
  }
}

// In the child: the pipes become its standard output, and its standard
// error where that is the terminal; the program replaces the child.
[[noreturn]] void StartProgram(char** command, const int (&output)[2], const int (&error)[2],
                               const InterruptDispositions& inherited) {
  RestoreInChild(inherited);
  if (dup2(output[1], STDOUT_FILENO) < 0 || (error[1] >= 0 && dup2(error[1], STDERR_FILENO) < 0)) {
    FailInChild("dup2", errno, 1);
  }
  for (const int end : {output[0], output[1], error[0], error[1]}) {
    if (end >= 0 && close(end) != 0) {
      FailInChild("close", errno, 1);
    }
  }
  WriteCoverageProfile();
  execvp(command[0], command);
  FailInChild(command[0], errno, 127);
}

}  // namespace

int main(int argc, char** argv) {
  char** const command = ParseOptions(argc, argv);
  const char* const locale = std::setlocale(LC_CTYPE, "");
  const char* const charset = DisplayCharset(locale, nl_langinfo(CODESET));
  if (isatty(STDOUT_FILENO) == 0 || IsCodePage866(charset)) {
    WriteCoverageProfile();
    execvp(command[0], command);
    Report(command[0], errno);
    return 127;
  }

  try {
    TerminalView view(charset);
    // Standard error is taken in only where it is the terminal too; written
    // to a file, it stays the program's own.
    const bool error_on_terminal = isatty(STDERR_FILENO) != 0;
    int output[2] = {-1, -1};
    int error[2] = {-1, -1};
    MakePipe(output);
    if (error_on_terminal) {
      MakePipe(error);
    }
    // This process stays to show all the program wrote before it ended.
    const InterruptDispositions inherited = IgnoreInterrupts();
    const pid_t child = fork();
    if (child < 0) {
      Fail("fork", errno);
    }
    if (child == 0) {
      StartProgram(command, output, error, inherited);
    }
    Stream streams[2] = {{output[0], STDOUT_FILENO}, {error[0], STDERR_FILENO}};
    for (const int end : {output[1], error[1]}) {
      if (end >= 0 && close(end) != 0) {
        StopShowing(streams, child, "close", errno);
      }
    }
    bool failed = false;
    ShowUntilClosed(streams, child, view, failed);
    EndAsTheProgramDid(WaitStatus(child), failed);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "%s: cannot convert to %s: %s\n", ToolName, charset,
                 error.code().message().c_str());
    return 1;
  }
}
