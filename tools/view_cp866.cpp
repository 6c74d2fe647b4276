// SPDX-License-Identifier: MIT

// array-report | view-cp866
// array-report 2>&1 | view-cp866
// view-cp866 --help | --version
//
// Shows the code page 866 text that it reads from standard input, as
// array-report writes it, on this terminal in the terminal's own character
// set, each piece as soon as it is read. The shell runs the program and
// keeps the job; what this filter does in each case is view-cp866(1).

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "console/coverage_profile.hpp"
#include "tools/terminal_view.hpp"

namespace {

constexpr char ToolName[] = "view-cp866";
constexpr char Usage[] = "usage: array-report | view-cp866";

[[noreturn]] void Fail(const char* operation, int error) {
  std::fprintf(stderr, "%s: %s error: %s\n", ToolName, operation, std::strerror(error));
  std::exit(1);
}

// Every call below that can be refused goes through here: one line that
// names it, and status 1.
void Check(int result, const char* operation) {
  if (result != 0) {
    Fail(operation, errno);
  }
}

[[noreturn]] void UsageError(const std::string& what) {
  std::fprintf(stderr, "%s: %s; %s\n", ToolName, what.c_str(), Usage);
  std::exit(2);
}

// --help and --version: the text on standard output, and the end.
[[noreturn]] void PrintAndExit(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
    Fail("write", errno);
  }
  std::exit(0);
}

constexpr char Help[] =
    "usage: array-report | view-cp866\n"
    "       array-report 2>&1 | view-cp866\n"
    "       view-cp866 --help | --version\n"
    "Shows the code page 866 text read from standard input on this terminal in\n"
    "the terminal's own character set, which LC_ALL, LC_CTYPE or LANG names\n"
    "(UTF-8 in the C locale), each piece as soon as it comes.\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

// The filter takes no program: the shell runs it, and keeps its job.
void ParseOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") {
      PrintAndExit(Help);
    }
    if (argument == "--version") {
      PrintAndExit(std::string(ToolName) + " (array-report) " ARRAY_REPORT_VERSION "\n");
    }
  }
  if (argc > 1) {
    const bool option = argv[1][0] == '-' && argv[1][1] != '\0';
    UsageError(std::string(option ? "unknown option: " : "takes no program: ") + argv[1]);
  }
}

// The signals that stop the job: Ctrl+Z (SIGTSTP), and the program's read
// of the terminal or change of its settings from the background (SIGTTIN,
// SIGTTOU), which the system sends to the whole process group, this
// process included. Each is noted, so that what the pipe holds is shown
// before this process stops by it. SIGCONT says the job was continued
// meanwhile. Ctrl+C's SIGINT ends the program, whose output is still to be
// shown: it is noted, and ends this process once its input has ended.
constexpr int StopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

volatile std::sig_atomic_t Stopping = 0;
volatile std::sig_atomic_t Continued = 0;
volatile std::sig_atomic_t Interrupted = 0;

extern "C" void NoteStop(int signal) { Stopping = signal; }
extern "C" void NoteContinued(int /*signal*/) { Continued = 1; }
extern "C" void NoteInterrupt(int /*signal*/) { Interrupted = 1; }

// Without SA_RESTART: a wait or write that a signal interrupts returns, and
// what was noted is looked at. A signal found ignored, as a shell without
// job control leaves SIGINT for a background job, stays ignored.
void Take(int signal, void (*handler)(int)) {
  struct sigaction action {};
  Check(sigaction(signal, nullptr, &action), "sigaction");
  if (action.sa_handler == SIG_IGN) {
    return;
  }
  action.sa_handler = handler;
  action.sa_flags = 0;
  sigemptyset(&action.sa_mask);  // fails only for a null set
  Check(sigaction(signal, &action, nullptr), "sigaction");
}

void SetMask(const sigset_t& mask) {
  Check(sigprocmask(SIG_SETMASK, &mask, nullptr), "sigprocmask");
}

struct Filter {
  std::unique_ptr<TerminalView> View;  // none: the bytes pass as they are
  // The stop signals are let in only while the filter waits for input or
  // writes, so that none comes between a look at what was noted and the
  // wait: `Held` is the mask otherwise. A write needs them let in, or the
  // system lets a background write through where stty tostop forbids it.
  sigset_t Held{};
  sigset_t LetIn{};
  int Stop = 0;  // the stop signal being obeyed, 0 while none is
  bool Ended = false;
};

// From here on the stop signals take their default action: a write under
// stty tostop stops this process as it stops any other, and the job's
// next stop signal stops it at once.
void BeginStop(Filter& filter) {
  filter.Stop = Stopping;
  Stopping = 0;
  Continued = 0;
  for (const int signal : StopSignals) {
    Take(signal, SIG_DFL);
  }
}

// After "not yet" from a terminal that an earlier program left non-blocking
// (the mode belongs to the open file description that every process on it
// shares, and stays as it was found): a wait of 1 ms at first, twice as
// long each time nothing is taken in between, never more than 64 ms, as the
// program's own console waits; it neither spins nor answers late.
constexpr int ShortestPause = 1;
constexpr int LongestPause = 64;

// Writes all of `text` to the terminal. A stop signal taken meanwhile
// begins the stop; the rest is written first.
void Show(Filter& filter, std::string_view text) {
  SetMask(filter.LetIn);
  int pause = ShortestPause;
  while (!text.empty()) {
    if (Stopping != 0 && filter.Stop == 0) {
      BeginStop(filter);
    }
    const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
    if (written >= 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
      pause = ShortestPause;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{STDOUT_FILENO, POLLOUT, 0};
      if (poll(&ready, 1, pause) < 0 && errno != EINTR) {
        Fail("poll", errno);
      }
      pause = pause < LongestPause ? 2 * pause : LongestPause;
    } else if (errno != EINTR) {
      Fail("write", errno);
    }
  }
  SetMask(filter.Held);
}

// The most that one read takes.
constexpr std::size_t PieceSize = 4096;

// Reads up to `most` bytes, which are there to read, and shows them;
// returns the count read, 0 at the end of the input.
std::size_t ShowPiece(Filter& filter, std::size_t most) {
  char piece[PieceSize];
  const ssize_t got = read(STDIN_FILENO, piece, most < sizeof piece ? most : sizeof piece);
  if (got < 0) {
    Fail("read", errno);
  }
  const auto count = static_cast<std::size_t>(got);
  filter.Ended = count == 0;
  if (filter.View) {
    const std::string shown = filter.View->Convert({piece, count});
    Show(filter, shown);
  } else {
    Show(filter, {piece, count});
  }
  return count;
}

// What the pipe holds as the job stops, and no more: a program that does
// not stop may write on, and the stop would never come. Where the input
// cannot say (FIONREAD refused), `held` stays 0 and nothing more is shown.
void ShowWhatThePipeHolds(Filter& filter) {
  int held = 0;
  ioctl(STDIN_FILENO, FIONREAD, &held);
  while (held > 0 && !filter.Ended) {
    held -= static_cast<int>(ShowPiece(filter, static_cast<std::size_t>(held)));
  }
}

// Stops by the signal that stops the job, unless a write of what was held
// stopped this process already and the job has been continued since.
void EndStop(Filter& filter) {
  SetMask(filter.LetIn);  // a stop signal that came meanwhile stops this process here
  if (Continued == 0) {
    Check(raise(filter.Stop), "raise");
  }
  SetMask(filter.Held);
  for (const int signal : StopSignals) {
    Take(signal, NoteStop);
  }
  filter.Stop = 0;
}

void ShowUntilTheEnd(Filter& filter) {
  sigset_t start{};
  Check(sigprocmask(SIG_SETMASK, nullptr, &start), "sigprocmask");
  filter.Held = start;
  filter.LetIn = start;
  for (const int signal : StopSignals) {
    sigaddset(&filter.Held, signal);  // fails only for a signal that is none
    sigdelset(&filter.LetIn, signal);
    Take(signal, NoteStop);
  }
  Take(SIGCONT, NoteContinued);
  Take(SIGINT, NoteInterrupt);
  SetMask(filter.Held);
  while (!filter.Ended) {
    if (Stopping != 0 && filter.Stop == 0) {
      BeginStop(filter);
    }
    if (filter.Stop != 0) {
      ShowWhatThePipeHolds(filter);
      EndStop(filter);
      continue;
    }
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    if (ppoll(&ready, 1, nullptr, &filter.LetIn) < 0) {
      if (errno != EINTR) {
        Fail("poll", errno);
      }
      continue;
    }
    ShowPiece(filter, PieceSize);
  }
  if (Interrupted != 0) {
    Take(SIGINT, SIG_DFL);
    WriteCoverageProfile();
    Check(raise(SIGINT), "raise");
  }
}

}  // namespace

int main(int argc, char** argv) {
  ParseOptions(argc, argv);
  if (isatty(STDIN_FILENO) != 0) {
    UsageError("standard input is a terminal");
  }
  const char* const locale = std::setlocale(LC_CTYPE, "");
  const char* const charset = DisplayCharset(locale, nl_langinfo(CODESET));
  Filter filter;
  if (isatty(STDOUT_FILENO) != 0 && !IsCodePage866(charset)) {
    try {
      filter.View = std::make_unique<TerminalView>(charset);
    } catch (const std::system_error& error) {
      Fail("iconv_open", error.code().value());
    }
  }
  ShowUntilTheEnd(filter);
  return 0;
}
