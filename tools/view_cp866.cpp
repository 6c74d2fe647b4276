// SPDX-License-Identifier: MIT

// view-cp866 PROGRAM [ARGUMENT...]
//
// Runs a program that writes code page 866, as array-report does, and shows
// its standard output on this terminal in the terminal's own character set,
// each piece as soon as the program writes it. Without a terminal, or on one
// that is code page 866 already, the program runs as it is. Exits as the
// program did. The C or POSIX locale is taken for UTF-8 (see DisplayCharset).

#include <langinfo.h>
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

#include "tools/terminal_view.hpp"

namespace {

constexpr char ToolName[] = "view-cp866";

[[noreturn]] void Fail(const char* operation, int error) {
  std::fprintf(stderr, "%s: %s: %s\n", ToolName, operation, std::strerror(error));
  std::exit(1);
}

[[noreturn]] void RunAsItIs(char** command) {
  execvp(command[0], command);
  std::fprintf(stderr, "%s: %s: %s\n", ToolName, command[0], std::strerror(errno));
  std::exit(127);
}

// Writes to the terminal; a failure is reported once, and the rest of the
// program's output is still read, so that the program is not cut short.
void Show(const std::string& text, bool& failed) {
  std::size_t done = 0;
  while (!failed && done < text.size()) {
    const ssize_t written = write(STDOUT_FILENO, text.data() + done, text.size() - done);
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

// The program's exit status, or 128 plus the signal that ended it, as a
// shell reports it.
int ExitStatus(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      Fail("waitpid", errno);
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
    int ends[2];
    if (pipe(ends) != 0) {
      Fail("pipe", errno);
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
      if (dup2(ends[1], STDOUT_FILENO) < 0) {
        Fail("dup2", errno);
      }
      close(ends[0]);
      close(ends[1]);
      RunAsItIs(command);
    }
    close(ends[1]);
    bool failed = false;
    char chunk[4096];
    for (;;) {
      const ssize_t count = read(ends[0], chunk, sizeof chunk);
      if (count < 0 && errno == EINTR) {
        continue;
      }
      if (count < 0) {
        Fail("read error", errno);
      }
      if (count == 0) {
        break;
      }
      Show(view.Convert({chunk, static_cast<std::size_t>(count)}), failed);
    }
    const int status = ExitStatus(child);
    return status != 0 ? status : (failed ? 1 : 0);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "%s: cannot convert to %s: %s\n", ToolName, charset,
                 error.code().message().c_str());
    return 1;
  }
}
