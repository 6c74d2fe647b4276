// SPDX-License-Identifier: MIT

// view-cp866 PROGRAM [ARGUMENT...]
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
#include <system_error>

#include "console/coverage_profile.hpp"
#include "tools/terminal_view.hpp"

namespace {

constexpr char ToolName[] = "view-cp866";

[[noreturn]] void Fail(const char* operation, int error) {
  std::fprintf(stderr, "%s: %s: %s\n", ToolName, operation, std::strerror(error));
  std::exit(1);
}

[[noreturn]] void RunAsItIs(char** command) {
  WriteCoverageProfile();
  execvp(command[0], command);
  std::fprintf(stderr, "%s: %s: %s\n", ToolName, command[0], std::strerror(errno));
  std::exit(127);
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
      std::fprintf(stderr, "%s: write error: %s\n", ToolName, std::strerror(errno));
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
    setrlimit(RLIMIT_CORE, &no_core);
    std::signal(signal, SIG_DFL);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    WriteCoverageProfile();
    raise(signal);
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

// Reads what the program wrote to one stream and shows it; at the stream's
// end, closes it.
void ShowChunk(Stream& stream, TerminalView& view, bool& failed) {
  char chunk[4096];
  const ssize_t got = read(stream.PipeEnd, chunk, sizeof chunk);
  if (got < 0 && errno != EINTR) {
    Fail("read error", errno);
  }
  if (got == 0) {
    close(stream.PipeEnd);
    stream.PipeEnd = -1;
  } else if (got > 0) {
    Show(stream.Terminal, view.Convert({chunk, static_cast<std::size_t>(got)}), failed);
  }
}

// Shows what the program writes until it has closed both streams. Standard
// output goes first when both have something: whatever the program wrote to
// it before it wrote to standard error is in its pipe by then, so the two
// show in the program's order.
void ShowUntilClosed(Stream (&streams)[2], TerminalView& view, bool& failed) {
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
      Fail("poll", errno);
    }
    // poll returned one at least: the first that it marked.
    nfds_t first = 0;
    while (first + 1 < count && waiting[first].revents == 0) {
      ++first;
    }
    ShowChunk(*owners[first], view, failed);
  }
}

void MakePipe(int (&ends)[2]) {
  if (pipe(ends) != 0) {
    Fail("pipe", errno);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", ToolName);
    return 2;
  }
  char** const command = argv + 1;
  const char* const locale = std::setlocale(LC_CTYPE, "");
  const char* const charset = DisplayCharset(locale, nl_langinfo(CODESET));
  if (isatty(STDOUT_FILENO) == 0 || IsCodePage866(charset)) {
    RunAsItIs(command);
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
    // Ctrl+C is for the program; this process stays to show what it wrote.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGQUIT, SIG_IGN);
    const pid_t child = fork();
    if (child < 0) {
      Fail("fork", errno);
    }
    if (child == 0) {
      std::signal(SIGINT, SIG_DFL);
      std::signal(SIGQUIT, SIG_DFL);
      if (dup2(output[1], STDOUT_FILENO) < 0 ||
          (error_on_terminal && dup2(error[1], STDERR_FILENO) < 0)) {
        Fail("dup2", errno);
      }
      for (const int end : {output[0], output[1], error[0], error[1]}) {
        if (end >= 0) {
          close(end);
        }
      }
      RunAsItIs(command);
    }
    close(output[1]);
    if (error_on_terminal) {
      close(error[1]);
    }
    Stream streams[2] = {{output[0], STDOUT_FILENO}, {error[0], STDERR_FILENO}};
    bool failed = false;
    ShowUntilClosed(streams, view, failed);
    EndAsTheProgramDid(WaitStatus(child), failed);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "%s: cannot convert to %s: %s\n", ToolName, charset,
                 error.code().message().c_str());
    return 1;
  }
}
