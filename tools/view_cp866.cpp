// SPDX-License-Identifier: MIT

// view-cp866 [--] PROGRAM [ARGUMENT...]
// view-cp866 --help | --version
//
// Runs a program that writes code page 866, as array-report does, and shows
// its output on this terminal in the terminal's own character set; what it
// does in each case, its signals and its exit status are view-cp866(1).

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/coverage_profile.hpp"
#include "tools/terminal_view.hpp"

namespace {

constexpr char ToolName[] = "view-cp866";
constexpr char Usage[] = "usage: view-cp866 [--] PROGRAM [ARGUMENT...]";

void Report(const char* operation, int error) {
  std::fprintf(stderr, "%s: %s error: %s\n", ToolName, operation, std::strerror(error));
}

[[noreturn]] void Fail(const char* operation, int error) {
  Report(operation, error);
  std::exit(1);
}

// Between fork and exec: the atexit handlers and the stdio buffers are the
// viewer's, not the child's to run or flush.
[[noreturn]] void FailInChild(const char* operation, int error) {
  Report(operation, error);
  WriteCoverageProfile();
  _exit(1);
}

[[noreturn]] void UsageError(const char* argument) {
  std::fprintf(stderr, "%s: unknown option: %s; %s\n", ToolName, argument, Usage);
  std::exit(2);
}

// --help and --version: the text on standard output, and the end.
[[noreturn]] void PrintAndExit(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
    Fail("write", errno);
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

// Whether a file that the system cannot run is not text either, as bash and
// dash tell it: one that begins with the ELF magic, or whose first 128 bytes
// hold a NUL before the first line feed, as a Windows executable's do. One
// that cannot be read is left to the shell, which says why.
bool IsBinary(const char* path) {
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    return false;
  }
  char head[128];
  const ssize_t got = read(file, head, sizeof head);
  close(file);
  if (got <= 0) {
    return false;
  }
  const std::string_view start(head, static_cast<std::size_t>(got));
  return start.rfind("\177ELF", 0) == 0 ||
         start.substr(0, start.find('\n')).find('\0') != std::string_view::npos;
}

// Runs the file at `path`, and a text file that the system cannot run as a
// script of /bin/sh, as a shell does; never a binary one. Returns why it
// could not, where it returns.
int ExecFile(std::string path, char** command) {
  execv(path.c_str(), command);
  const int error = errno;
  if (error != ENOEXEC || IsBinary(path.c_str())) {
    return error;
  }
  char shell[] = "/bin/sh";
  std::vector<char*> script{shell, path.data()};
  for (char** argument = command + 1; *argument != nullptr; ++argument) {
    script.push_back(*argument);
  }
  script.push_back(nullptr);
  execv(script[0], script.data());
  return errno;
}

// Whether a program that could not be run from one directory of PATH may
// still be found in the next.
bool NotHere(int error) {
  return error == EACCES || error == ENOENT || error == ENOTDIR || error == ESTALE ||
         error == ENODEV || error == ETIMEDOUT;
}

// Replaces this process with the program, looked for as a shell looks for a
// command: where its name has no slash, in each directory that PATH names
// (an empty one the current directory; /bin and /usr/bin without PATH),
// and one found there but not allowed counts once no other is found. Where
// it cannot start, says why on `report`, naming it as it was given, and
// gives the status a shell gives: 127 where no such program is found, 126
// where one is found but cannot run.
int Exec(char** command, int report) {
  WriteCoverageProfile();
  const std::string_view name = command[0];
  int error = ENOENT;
  if (name.find('/') != std::string_view::npos) {
    error = ExecFile(command[0], command);
  } else if (!name.empty()) {
    const char* const path = std::getenv("PATH");
    std::string_view directories = path != nullptr ? path : "/bin:/usr/bin";
    bool denied = false;
    for (bool more = true; more && NotHere(error);) {
      const std::size_t end = directories.find(':');
      more = end != std::string_view::npos;
      const std::string_view directory = directories.substr(0, end);
      directories.remove_prefix(more ? end + 1 : directories.size());
      const std::string file =
          directory.empty() ? std::string(name) : std::string(directory) + "/" + std::string(name);
      error = ExecFile(file, command);
      denied = denied || error == EACCES;
    }
    if (denied && NotHere(error)) {
      error = EACCES;
    }
  }
  dprintf(report, "%s: %s: %s%s\n", ToolName, command[0],
          error == ENOEXEC ? "cannot execute binary file: " : "", std::strerror(error));
  return error == ENOENT ? 127 : 126;
}

// The signals this process takes while the program runs. SIGCHLD tells it
// that the program has stopped or ended. SIGTSTP and SIGTTIN, which stop
// the whole job (Ctrl+Z, the program's read of the terminal from the
// background), are noted, so that what the program wrote is shown before
// this process stops, and SIGCONT tells it that the job was continued
// meanwhile. The others, sent to this process alone (to its process id, by
// kill(1), a supervisor or an IDE's stop button), are passed on to the
// program, which would otherwise outlive it.
constexpr int TakenSignals[] = {SIGCHLD, SIGTSTP, SIGTTIN, SIGCONT, SIGHUP,    SIGINT, SIGQUIT,
                                SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};
constexpr std::size_t TakenCount = sizeof TakenSignals / sizeof TakenSignals[0];

// What the signal handlers share with the rest: the program's process id
// (0 once it has been waited for, when the id may be another process's),
// the last signal passed on, whether the program has changed state, the
// last signal that stops the job, and whether the job has been continued.
volatile std::sig_atomic_t ProgramId = 0;
volatile std::sig_atomic_t SignalPassedOn = 0;
volatile std::sig_atomic_t ProgramChanged = 0;
volatile std::sig_atomic_t JobStopping = 0;
volatile std::sig_atomic_t JobContinued = 0;

extern "C" void NoteProgramChanged(int /*signal*/) { ProgramChanged = 1; }
extern "C" void NoteJobStopping(int signal) { JobStopping = signal; }
extern "C" void NoteJobContinued(int /*signal*/) { JobContinued = 1; }

// Ctrl+C and Ctrl+\ come from the terminal's driver to the whole foreground
// process group, the program included: of SIGINT and SIGQUIT, only those
// that a process sent with kill(2) or sigqueue(3) are passed on.
extern "C" void PassOn(int signal, siginfo_t* info, void* /*context*/) {
  const int saved = errno;
  const bool sent = info->si_code == SI_USER || info->si_code == SI_QUEUE;
  if ((signal != SIGINT && signal != SIGQUIT) || sent) {
    SignalPassedOn = signal;
    if (ProgramId > 0) {
      kill(static_cast<pid_t>(ProgramId), signal);
    }
  }
  errno = saved;
}

// Each taken signal's disposition as this process was started with it, for
// the program.
struct Dispositions {
  struct sigaction Inherited[TakenCount];
};

// Takes the signals, with SA_RESTART: a read, write or waitpid that one of
// them interrupts goes on. One that was ignored (SIGHUP under nohup, SIGINT and
// SIGQUIT in a script that ignores them) stays ignored, by this process and
// the program alike, except SIGCHLD, without which the program could not be
// waited for.
Dispositions TakeSignals() {
  Dispositions taken{};
  for (std::size_t i = 0; i < TakenCount; ++i) {
    const int signal = TakenSignals[i];
    if (sigaction(signal, nullptr, &taken.Inherited[i]) != 0) {
      Fail("sigaction", errno);
    }
    if (signal != SIGCHLD && taken.Inherited[i].sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_flags = SA_RESTART;
    if (signal == SIGCHLD) {
      action.sa_handler = NoteProgramChanged;
    } else if (signal == SIGTSTP || signal == SIGTTIN) {
      action.sa_handler = NoteJobStopping;
    } else if (signal == SIGCONT) {
      action.sa_handler = NoteJobContinued;
    } else {
      action.sa_flags |= SA_SIGINFO;
      action.sa_sigaction = PassOn;
    }
    if (sigemptyset(&action.sa_mask) != 0 || sigaction(signal, &action, nullptr) != 0) {
      Fail("sigaction", errno);
    }
  }
  return taken;
}

void BlockSignals(int how, const sigset_t& signals, sigset_t* previous) {
  if (sigprocmask(how, &signals, previous) != 0) {
    Fail("sigprocmask", errno);
  }
}

sigset_t SignalSet(const int* signals, std::size_t count) {
  sigset_t set{};
  if (sigemptyset(&set) != 0) {
    Fail("sigemptyset", errno);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (sigaddset(&set, signals[i]) != 0) {
      Fail("sigaddset", errno);
    }
  }
  return set;
}

// Ends as the program ended, by the same signal: a shell then reports 128
// plus its number and stops a list of commands as it would for the program
// itself, without a core file of this process's own. A refused core size
// limit is reported, and the signal ends this process all the same.
[[noreturn]] void EndBySignal(int signal) {
  const rlimit no_core{0, 0};
  if (setrlimit(RLIMIT_CORE, &no_core) != 0) {
    Report("setrlimit", errno);
  }
  if (signal != SIGKILL && std::signal(signal, SIG_DFL) == SIG_ERR) {
    Fail("signal", errno);
  }
  BlockSignals(SIG_UNBLOCK, SignalSet(&signal, 1), nullptr);
  WriteCoverageProfile();
  if (raise(signal) != 0) {
    Fail("raise", errno);
  }
  std::exit(128 + signal);  // a signal that does not end a process
}

// Ends as the program ended: by its signal, or with its exit status, 1 where
// the program succeeded but showing its output failed. Where a signal sent
// to this process alone was passed on, that signal ends it, once the program
// has ended.
[[noreturn]] void EndAsTheProgramDid(int status, bool failed) {
  if (SignalPassedOn != 0) {
    EndBySignal(SignalPassedOn);
  }
  if (WIFSIGNALED(status)) {
    EndBySignal(WTERMSIG(status));
  }
  const int code = WEXITSTATUS(status);
  std::exit(code != 0 ? code : (failed ? 1 : 0));
}

// The job stops, or the program alone was stopped (kill -STOP on its
// process id): this process stops too, by the same signal, so that the
// shell reports the job stopped as it would report the program, unless the
// job has been continued since JobContinued was cleared (fg or bg after
// TOSTOP stopped the showing of what the program wrote). Once continued
// (fg, bg, kill -CONT), it continues the program.
void StopWithTheProgram(pid_t child, int signal) {
  JobStopping = 0;
  if (JobContinued == 0) {
    struct sigaction taken {};
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    if (signal != SIGSTOP &&
        (sigemptyset(&stop.sa_mask) != 0 || sigaction(signal, &stop, &taken) != 0)) {
      Fail("sigaction", errno);
    }
    sigset_t held{};
    BlockSignals(SIG_UNBLOCK, SignalSet(&signal, 1), &held);
    if (raise(signal) != 0) {
      Fail("raise", errno);
    }
    BlockSignals(SIG_SETMASK, held, nullptr);
    if (signal != SIGSTOP && sigaction(signal, &taken, nullptr) != 0) {
      Fail("sigaction", errno);
    }
  }
  if (kill(child, SIGCONT) != 0) {
    Fail("kill", errno);
  }
}

// Waits for the program to end; its stops are this process's too.
int WaitStatus(pid_t child) {
  int status = 0;
  for (;;) {
    if (waitpid(child, &status, WUNTRACED) < 0) {
      Fail("waitpid", errno);
    }
    if (!WIFSTOPPED(status)) {
      ProgramId = 0;
      return status;
    }
    JobContinued = 0;
    StopWithTheProgram(child, WSTOPSIG(status));
  }
}

// Whether the program has stopped or ended since SIGCHLD last came, with
// its status.
bool ProgramStoppedOrEnded(pid_t child, int& status) {
  if (ProgramChanged == 0) {
    return false;
  }
  ProgramChanged = 0;
  const pid_t changed = waitpid(child, &status, WNOHANG | WUNTRACED);
  if (changed < 0) {
    Fail("waitpid", errno);
  }
  if (changed > 0 && !WIFSTOPPED(status)) {
    ProgramId = 0;
  }
  return changed > 0;
}

// After "not yet" from a terminal that an earlier program left non-blocking
// (the mode belongs to the open file description that every process on it
// shares, and stays as it was found): a wait of 1 ms at first, twice as
// long each time nothing is taken in between, never more than 64 ms, as the
// program's own console waits; it neither spins nor answers late.
constexpr int ShortestPause = 1;
constexpr int LongestPause = 64;

// Writes to the terminal; a failure is reported once, and the rest of the
// program's output is still read, so that the program is not cut short.
// The signals this process takes restart an interrupted write.
void Show(int terminal, const std::string& text, bool& failed) {
  std::size_t done = 0;
  int pause = ShortestPause;
  while (!failed && done < text.size()) {
    const ssize_t written = write(terminal, text.data() + done, text.size() - done);
    if (written >= 0) {
      done += static_cast<std::size_t>(written);
      pause = ShortestPause;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{terminal, POLLOUT, 0};
      if (poll(&ready, 1, pause) < 0 && errno != EINTR) {
        Report("poll", errno);
        failed = true;
      }
      pause = pause < LongestPause ? 2 * pause : LongestPause;
    } else {
      Report("write", errno);
      failed = true;
    }
  }
}

// The program's output streams, each read from a pipe and shown on the
// terminal descriptor it stands for, and the program that writes them.
struct Stream {
  int PipeEnd;
  int Terminal;
};

struct Viewing {
  Stream Streams[2];
  pid_t Child;
  TerminalView& View;
  bool Failed;
  bool Ended;  // the program, waited for already
};

// Where the program's output can no longer be read: says why, waits for the
// program to end, which it does once it is done with the closed pipes or
// its writes to them fail, and fails.
[[noreturn]] void StopShowing(Viewing& viewing, const char* operation, int error) {
  Report(operation, error);
  for (const Stream& stream : viewing.Streams) {
    if (stream.PipeEnd >= 0) {
      close(stream.PipeEnd);  // failing or not, it is no longer read
    }
  }
  if (!viewing.Ended) {
    WaitStatus(viewing.Child);
  }
  std::exit(1);
}

// Reads up to `most` bytes that the program wrote to one stream and shows
// them; at the stream's end, closes it. Returns the count read.
std::size_t ShowChunk(Viewing& viewing, Stream& stream, std::size_t most) {
  char chunk[4096];
  const ssize_t got = read(stream.PipeEnd, chunk, most < sizeof chunk ? most : sizeof chunk);
  if (got < 0) {
    StopShowing(viewing, "read", errno);
  }
  if (got == 0) {
    const int end = stream.PipeEnd;
    stream.PipeEnd = -1;
    if (close(end) != 0) {
      StopShowing(viewing, "close", errno);
    }
    return 0;
  }
  const auto count = static_cast<std::size_t>(got);
  Show(stream.Terminal, viewing.View.Convert({chunk, count}), viewing.Failed);
  return count;
}

// Shows what the program's streams hold at this moment, and no more: once
// it has ended, or before the job stops. A background job of the program
// may hold them open and write on; a terminal would not wait for it, and
// neither does this.
void ShowWhatIsLeft(Viewing& viewing) {
  for (Stream& stream : viewing.Streams) {
    int left = 0;
    if (stream.PipeEnd >= 0 && ioctl(stream.PipeEnd, FIONREAD, &left) != 0) {
      StopShowing(viewing, "ioctl", errno);
    }
    while (left > 0) {
      left -= static_cast<int>(ShowChunk(viewing, stream, static_cast<std::size_t>(left)));
    }
  }
}

// Shows what the program writes until it has ended, then what is left in
// its streams; returns its wait status. Before the job stops, what the
// streams hold is shown, as a terminal would have shown it. Standard
// output goes first when both have something: whatever the program wrote
// to it before it wrote to standard error is in its pipe by then. SIGCHLD,
// SIGTSTP and SIGTTIN are let in only while poll waits, so that none goes
// unnoticed.
int ShowUntilEnded(Viewing& viewing, const sigset_t& while_waiting) {
  for (int status = 0;;) {
    const bool changed = ProgramStoppedOrEnded(viewing.Child, status);
    if (changed && !WIFSTOPPED(status)) {
      viewing.Ended = true;
      ShowWhatIsLeft(viewing);
      return status;
    }
    if (changed || JobStopping != 0) {
      const int signal = changed ? WSTOPSIG(status) : JobStopping;
      JobContinued = 0;
      ShowWhatIsLeft(viewing);
      StopWithTheProgram(viewing.Child, signal);
      continue;
    }
    pollfd waiting[2];
    Stream* owners[2];
    nfds_t count = 0;
    for (Stream& stream : viewing.Streams) {
      if (stream.PipeEnd >= 0) {
        owners[count] = &stream;
        waiting[count++] = {stream.PipeEnd, POLLIN, 0};
      }
    }
    if (count == 0) {
      return WaitStatus(viewing.Child);
    }
    if (ppoll(waiting, count, nullptr, &while_waiting) < 0) {
      if (errno != EINTR) {
        StopShowing(viewing, "poll", errno);
      }
      continue;
    }
    // poll returned one at least: the first that it marked.
    nfds_t first = 0;
    while (first + 1 < count && waiting[first].revents == 0) {
      ++first;
    }
    ShowChunk(viewing, *owners[first], sizeof(char[4096]));
  }
}

// Where standard error goes: to the same terminal as standard output, to
// another terminal, or elsewhere (a file), where it stays the program's own.
enum class ErrorRoute { OwnDescriptor, SharedPipe, OwnPipe };

// Whether two terminal descriptors are the same terminal. /dev/tty has a
// device number of its own, not its terminal's: on Linux, TIOCGDEV answers
// the terminal's for both. Where it is refused, the device numbers are
// compared.
bool SameTerminal(int one, int other) {
#ifdef TIOCGDEV
  unsigned int one_device = 0;
  unsigned int other_device = 0;
  if (ioctl(one, TIOCGDEV, &one_device) == 0 && ioctl(other, TIOCGDEV, &other_device) == 0) {
    return one_device == other_device;
  }
#endif
  struct stat one_status {};
  struct stat other_status {};
  if (fstat(one, &one_status) != 0 || fstat(other, &other_status) != 0) {
    Fail("fstat", errno);
  }
  return one_status.st_rdev == other_status.st_rdev;
}

ErrorRoute RouteOfErrors() {
  if (isatty(STDERR_FILENO) == 0) {
    return ErrorRoute::OwnDescriptor;
  }
  return SameTerminal(STDOUT_FILENO, STDERR_FILENO) ? ErrorRoute::SharedPipe : ErrorRoute::OwnPipe;
}

void MakePipe(int (&ends)[2]) {
  if (pipe(ends) != 0) {
    Fail("pipe", errno);
  }
}

// What the child needs to become the program.
struct ChildSetup {
  char** Command;
  int Output[2];
  int Error[2];
  ErrorRoute Route;
  Dispositions Taken;
  sigset_t Mask;  // as this process was started
  pid_t Viewer;
};

// The program ends with this process, even where SIGKILL ends it and
// nothing can be passed on: on Linux, the system kills the program when
// its parent dies. Where this process died before the request was made,
// the child has a new parent already, and ends at once. Elsewhere there is
// no such request.
void DieWithTheViewer(pid_t viewer) {
#ifdef __linux__
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    FailInChild("prctl", errno);
  }
  if (getppid() != viewer) {
    WriteCoverageProfile();
    _exit(1);
  }
#else
  (void)viewer;
#endif
}

// In the child: the signals as this process found them; the pipes become
// its standard output, and its standard error where that is a terminal; the
// program replaces the child.
[[noreturn]] void StartProgram(const ChildSetup& setup) {
  DieWithTheViewer(setup.Viewer);
  for (std::size_t i = 0; i < TakenCount; ++i) {
    if (sigaction(TakenSignals[i], &setup.Taken.Inherited[i], nullptr) != 0) {
      FailInChild("sigaction", errno);
    }
  }
  if (sigprocmask(SIG_SETMASK, &setup.Mask, nullptr) != 0) {
    FailInChild("sigprocmask", errno);
  }
  const int error_end = setup.Route == ErrorRoute::SharedPipe ? setup.Output[1] : setup.Error[1];
  // Why the program cannot start is said on this process's own standard
  // error, as typed: the pipe would convert it.
  const int report = error_end >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : STDERR_FILENO;
  if (report < 0) {
    FailInChild("fcntl", errno);
  }
  if (dup2(setup.Output[1], STDOUT_FILENO) < 0 ||
      (error_end >= 0 && dup2(error_end, STDERR_FILENO) < 0)) {
    FailInChild("dup2", errno);
  }
  for (const int end : {setup.Output[0], setup.Output[1], setup.Error[0], setup.Error[1]}) {
    if (end >= 0 && close(end) != 0) {
      FailInChild("close", errno);
    }
  }
  _exit(Exec(setup.Command, report));
}

// Runs the program on pipes and shows what it writes; ends as it ended.
[[noreturn]] void View(char** command, TerminalView& view) {
  ChildSetup setup{command, {-1, -1}, {-1, -1}, RouteOfErrors(), {}, {}, getpid()};
  MakePipe(setup.Output);
  if (setup.Route == ErrorRoute::OwnPipe) {
    MakePipe(setup.Error);
  }
  // No signal is handled until the program's id is known, in this process,
  // or at all in the child.
  BlockSignals(SIG_BLOCK, SignalSet(TakenSignals, TakenCount), &setup.Mask);
  setup.Taken = TakeSignals();
  const pid_t child = fork();
  if (child < 0) {
    Fail("fork", errno);
  }
  if (child == 0) {
    StartProgram(setup);
  }
  ProgramId = child;
  sigset_t outside_waits = setup.Mask;
  sigset_t while_waiting = setup.Mask;
  for (const int signal : {SIGCHLD, SIGTSTP, SIGTTIN}) {
    if (sigaddset(&outside_waits, signal) != 0 || sigdelset(&while_waiting, signal) != 0) {
      Fail("sigaddset", errno);
    }
  }
  BlockSignals(SIG_SETMASK, outside_waits, nullptr);
  Viewing viewing{{{setup.Output[0], STDOUT_FILENO}, {setup.Error[0], STDERR_FILENO}},
                  child,
                  view,
                  false,
                  false};
  for (const int end : {setup.Output[1], setup.Error[1]}) {
    if (end >= 0 && close(end) != 0) {
      StopShowing(viewing, "close", errno);
    }
  }
  const int status = ShowUntilEnded(viewing, while_waiting);
  EndAsTheProgramDid(status, viewing.Failed);
}

}  // namespace

int main(int argc, char** argv) {
  char** const command = ParseOptions(argc, argv);
  const char* const locale = std::setlocale(LC_CTYPE, "");
  const char* const charset = DisplayCharset(locale, nl_langinfo(CODESET));
  if (isatty(STDOUT_FILENO) == 0 || IsCodePage866(charset)) {
    return Exec(command, STDERR_FILENO);
  }
  try {
    TerminalView view(charset);
    View(command, view);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "%s: cannot convert to %s: %s\n", ToolName, charset,
                 error.code().message().c_str());
    return 1;
  }
}
