// SPDX-License-Identifier: MIT

// view-cp866 as a process on a pseudo-terminal: the program run through it,
// and its options; what it shows, in what order, on a terminal left
// non-blocking or held by Ctrl+S, and of a background job that the program
// leaves; how it ends when the program ends or cannot start, and when a call
// it needs is refused. Its signals are in viewer_signal_test.cpp.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/case_name.hpp"
#include "support/descriptor_posix.hpp"
#include "support/files.hpp"
#include "support/reference_encoding.hpp"
#include "support/report_check.hpp"
#include "support/session.hpp"
#include "support/tracer.hpp"
#include "support/viewer_run.hpp"

namespace {

using case_name::PrintTo;

using std::chrono::milliseconds;
using std::chrono::seconds;

// The calls that strace has logged so far.
std::size_t CallsSoFar(const std::string& log) {
  const std::string calls = ReadWholeFile(log);
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), '\n'));
}

// The one child of a process, as /proc lists it (the wrapper's program);
// -1 while it has none or more than one.
pid_t OnlyChild(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; file >> child;) {
    children.push_back(child);
  }
  return children.size() == 1 ? children[0] : -1;
}

// ---------------------------------------------------------------------------
// The program run through the viewer, and the viewer's options.

// A whole report, received in UTF-8.
testing::AssertionResult IsWholeReportInUtf8(const std::string& out) {
  try {
    return IsWholeReport(ReferenceRecode(out, Utf8CodePage, Dos866CodePage));
  } catch (const std::runtime_error& error) {
    // Cut inside a character: more is on its way.
    return testing::AssertionFailure() << error.what();
  }
}

SessionOptions ThroughTheViewer(Channel input, const char* locale = "LC_ALL=C.UTF-8") {
  SessionOptions options;
  options.input = input;
  options.wrapper = {"env", locale, ARRAY_REPORT_VIEWER};
  return options;
}

struct LocaleCase {
  const char* name;
  const char* setting;
};

class ThroughTheViewerTest : public testing::TestWithParam<LocaleCase> {};

// The report is readable on the screen while the program still waits: the
// viewer passes on what it gets without waiting for the end. A terminal
// whose locale was never set (C) is taken for UTF-8.
TEST_P(ThroughTheViewerTest, TheReportReadsInUtf8BeforeTheWaitEnds) {
  Session session(ThroughTheViewer(Channel::Pipe, GetParam().setting));
  const std::string screen = session.ReadOutputUntil(IsWholeReportInUtf8, seconds(20));
  ASSERT_TRUE(IsWholeReportInUtf8(screen));
  EXPECT_EQ(SplitCrLf(screen).at(0), "Элементы массива из случайных чисел:");
  EXPECT_TRUE(session.RunningAfter(std::chrono::milliseconds(300)));
  session.Type("\n");
  const RunResult result = session.Wait();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Locales, ThroughTheViewerTest,
                         testing::Values(LocaleCase{"Utf8", "LC_ALL=C.UTF-8"},
                                         LocaleCase{"NeverSet", "LC_ALL=C"}),
                         CaseName());

// The `run` target's script where there is no terminal at all (cron, an
// IDE's run button, ssh without -t), under /bin/sh, which is dash on Debian:
// the program runs as it is, with the input it was given.
TEST(TheRunTarget, WithoutATerminalRunsTheProgramAsItIs) {
  RunRequest request;
  request.wrapper = {"/bin/sh", ARRAY_REPORT_RUN_SCRIPT, ARRAY_REPORT_VIEWER};
  request.without_terminal = true;
  const RunResult result = RunProgram(request);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  ExpectValidReport(result.out);
}

TEST(ThroughTheViewer, ExitsAsTheProgramDid) {
  Session session(ThroughTheViewer(Channel::Directory));
  EXPECT_TRUE(IsWholeReportInUtf8(session.ReadOutputUntil(IsWholeReportInUtf8, seconds(20))));
  const RunResult result = session.Wait();
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "array-report: read error: Is a directory\n");
}

constexpr char Usage[] = "usage: view-cp866 [--] PROGRAM [ARGUMENT...]\n";

struct OptionCase {
  const char* name;
  std::vector<std::string> arguments;
  int exit_status;
  std::string out;
  bool out_is_beginning;  // of all the output, not all of it
  std::string err;
};

class ViewerOptionTest : public testing::TestWithParam<OptionCase> {};

TEST_P(ViewerOptionTest, EndsWithTheDocumentedStatusAndOutput) {
  const OptionCase& c = GetParam();
  const RunResult result = RunViewer(Channel::File, c.arguments);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, c.exit_status);
  if (c.out_is_beginning) {
    EXPECT_EQ(result.out.substr(0, c.out.size()), c.out);
  } else {
    EXPECT_EQ(result.out, c.out);
  }
  EXPECT_EQ(result.err, c.err);
}

const std::string UnknownOption = "view-cp866: unknown option: ";

INSTANTIATE_TEST_SUITE_P(
    Arguments, ViewerOptionTest,
    testing::Values(
        OptionCase{"Help", {"--help"}, 0, Usage, true, ""},
        OptionCase{"HelpBeforeAProgram", {"--help", "false"}, 0, Usage, true, ""},
        OptionCase{"Version",
                   {"--version"},
                   0,
                   "view-cp866 (array-report) " ARRAY_REPORT_VERSION "\n",
                   false,
                   ""},
        OptionCase{"UnknownLongOption",
                   {"--frob", "echo"},
                   2,
                   "",
                   false,
                   UnknownOption + "--frob; " + Usage},
        OptionCase{"UnknownShortOption", {"-x"}, 2, "", false, UnknownOption + "-x; " + Usage},
        OptionCase{"NoProgram", {}, 2, "", false, Usage},
        OptionCase{"NoProgramAfterTheEndOfOptions", {"--"}, 2, "", false, Usage},
        // After "--", or once the program is named, an option is the
        // program's name or one of its arguments.
        OptionCase{"ProgramNamedLikeAnOption",
                   {"--", "--help"},
                   127,
                   "",
                   false,
                   "view-cp866: --help: No such file or directory\n"},
        OptionCase{"OptionOfTheProgram", {"printf", "%s\\n", "--help"}, 0, "--help\n", false, ""}),
    CaseName());

struct OutputCase {
  const char* name;
  Channel output;
};

const auto Outputs = testing::Values(OutputCase{"OnATerminal", Channel::Terminal},
                                     OutputCase{"InAFile", Channel::File});

class ViewerEndOfOptionsTest : public testing::TestWithParam<OutputCase> {};

// A program whose name begins with '-', found on PATH, as it is run both
// when the viewer shows its output and when it runs it in its own place.
TEST_P(ViewerEndOfOptionsTest, RunsAProgramWhoseNameBeginsWithADash) {
  const TemporaryDirectory directory;
  const std::filesystem::path program = directory.File("-dashed");
  std::ofstream(program) << "#!/bin/sh\necho ran \"$@\"\nexit 3\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const RunResult result = RunViewer(GetParam().output, {"--", "-dashed", "-a", "b"}, false,
                                     directory.Path().string() + ":/usr/bin:/bin");
  EXPECT_EQ(result.out, "ran -a b\n");
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Outputs, ViewerEndOfOptionsTest, Outputs, CaseName());

// ---------------------------------------------------------------------------
// A terminal left non-blocking by an earlier program.

struct HeldCase {
  const char* name;
  int signal;  // sent to the viewer while the output is held; 0 for none
};

class ViewerOnANonBlockingTerminalTest : public testing::TestWithParam<HeldCase> {};

// Output held with Ctrl+S for two seconds on a terminal whose open file
// description is non-blocking: the viewer waits, without spinning, shows
// everything once Ctrl+Q lets it, and leaves the mode as it found it. A
// signal sent to it meanwhile is passed on, and ends it once all is shown.
TEST_P(ViewerOnANonBlockingTerminalTest, WaitsWhileCtrlSHoldsTheOutput) {
  const HeldCase& c = GetParam();
  // The program begins once a file is there, made after Ctrl+S (it cannot
  // wait for a line: the terminal is non-blocking), and leaves another once
  // it has written all, which the viewer holds by then.
  const TemporaryDirectory directory;
  const std::filesystem::path go = directory.File("go");
  const std::filesystem::path written = directory.File("written");
  SessionOptions options = ViewerRunning(
      "while [ ! -e '" + go.string() +
      "' ]; do sleep 0.05; done; "
      "printf '\\217\\340\\250\\242\\245\\342\\n'; i=0; "
      "while [ $i -lt 200 ]; do echo \"line $i of the held output\"; i=$((i+1)); done; : >'" +
      written.string() + "'");
  options.nonblocking_input = true;  // the terminal's one description
  // The viewer under strace, which counts its calls while it waits.
  const std::string log = directory.File("strace").string();
  const std::vector<std::string> tracer = Strace({}, log);
  options.wrapper.insert(options.wrapper.begin(), tracer.begin(), tracer.end());
  Session session(options);
  session.Type("\x13");  // Ctrl+S
  // The pseudo-terminal takes typed keys in a work queue of the kernel's, a
  // moment after the write: the output is let begin once Ctrl+S has surely
  // been taken, or it may all pass before the hold.
  std::this_thread::sleep_for(milliseconds(200));
  std::ofstream{go};
  const auto deadline = std::chrono::steady_clock::now() + seconds(20);
  while (!std::filesystem::exists(written) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_TRUE(std::filesystem::exists(written));
  const std::size_t calls_before = CallsSoFar(log);
  ASSERT_TRUE(session.RunningAfter(seconds(1)));
  if (c.signal != 0) {
    const pid_t viewer = tracer.empty() ? session.ProcessId() : OnlyChild(session.ProcessId());
    ASSERT_GT(viewer, 0) << "the viewer is not strace's one child";
    ASSERT_EQ(kill(viewer, c.signal), 0);
  }
  ASSERT_TRUE(session.RunningAfter(seconds(1)));
  const std::size_t calls_of_the_wait = CallsSoFar(log) - calls_before;
  session.Type("\x11");  // Ctrl+Q
  const std::string screen =
      session.ReadOutputUntil(Shows("line 199 of the held output\n"), seconds(20));
  const RunResult result = session.Wait();
  EXPECT_EQ(result.err, "");
  if (c.signal != 0) {
    EXPECT_EQ(result.signal, c.signal);
  } else {
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
  }
  EXPECT_EQ(screen.rfind("Привет\nline 0 of the held output\n", 0), 0U) << screen.substr(0, 200);
  EXPECT_NE(screen.find("line 199 of the held output\n"), std::string::npos);
  EXPECT_TRUE(session.StillNonBlocking());
  if (tracer.empty()) {
    GTEST_SKIP() << "strace, which counts the viewer's calls, is not on the PATH: the rest passed";
  }
  // Its pauses grow from 1 ms to 64 ms, some forty looks of a few calls in
  // these two seconds; a wait that spins makes thousands of calls, strace
  // answering each.
  EXPECT_LE(calls_of_the_wait, 300U) << "calls in two seconds' hold: a wait that spins";
}

INSTANTIATE_TEST_SUITE_P(Held, ViewerOnANonBlockingTerminalTest,
                         testing::Values(HeldCase{"Alone", 0}, HeldCase{"SentTerm", SIGTERM}),
                         CaseName());

// 300 KB to a non-blocking terminal that its reader drains as it can: all
// of it shown, in order.
TEST(ViewerOnANonBlockingTerminal, ShowsAllOfALongOutput) {
  SessionOptions options = ViewerRunning(
      "i=0; while [ $i -lt 10000 ]; do echo \"line $i of a long output\"; "
      "i=$((i+1)); done");
  options.nonblocking_input = true;
  Session session(options);
  const std::string screen =
      session.ReadOutputUntil(Shows("line 9999 of a long output\n"), seconds(60));
  const RunResult result = session.Wait();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  std::string expected;
  for (int i = 0; i < 10000; ++i) {
    expected += "line " + std::to_string(i) + " of a long output\n";
  }
  EXPECT_EQ(screen.size(), expected.size());
  EXPECT_TRUE(screen == expected) << "the output differs from what the program wrote";
  EXPECT_TRUE(session.StillNonBlocking());
}

// ---------------------------------------------------------------------------
// How the program ends, and how the viewer then ends.

struct DeathCase {
  const char* name;
  int signal;
};

class ViewerEndsAsTheProgramTest : public testing::TestWithParam<DeathCase> {};

// Killed by a signal, the program leaves the viewer killed by the same one:
// a shell sees 128 plus its number, as it would for the program itself.
TEST_P(ViewerEndsAsTheProgramTest, KilledByTheSameSignal) {
  const int signal = GetParam().signal;
  Session session(
      ViewerRunning("ulimit -c 0; echo dying; kill -" + std::to_string(signal) + " $$"));
  const std::string screen = session.ReadOutputUntil(Shows("dying\n"), seconds(20));
  const RunResult result = session.Wait(seconds(20));
  EXPECT_EQ(screen, "dying\n");
  EXPECT_FALSE(result.exited);
  EXPECT_EQ(result.signal, signal);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Signals, ViewerEndsAsTheProgramTest,
                         testing::Values(DeathCase{"Term", SIGTERM}, DeathCase{"Kill", SIGKILL},
                                         DeathCase{"Segv", SIGSEGV}, DeathCase{"Int", SIGINT},
                                         DeathCase{"Quit", SIGQUIT}, DeathCase{"Hup", SIGHUP},
                                         DeathCase{"Abrt", SIGABRT}, DeathCase{"Pipe", SIGPIPE}),
                         CaseName());

// A sanitizer's start-up sets its own signal handlers and reads the core
// size limit before the viewer's code runs, so that a refusal counted from
// the start would strike the sanitizer's call instead of the viewer's.
bool SanitizerMakesTheCallFirst(const std::string& injection) {
  return ARRAY_REPORT_SANITIZED != 0 &&
         (injection.rfind("rt_sigaction", 0) == 0 || injection.rfind("prlimit64", 0) == 0);
}

// A refused core size limit is said, and the signal still ends the viewer.
TEST(ViewerEndsAsTheProgram, KilledEvenWhereTheCoreLimitIsRefused) {
  if (SanitizerMakesTheCallFirst("prlimit64")) {
    GTEST_SKIP() << "the sanitizer's start-up reads the limit first";
  }
  const TemporaryDirectory directory;
  const std::string log = directory.File("strace").string();
  SessionOptions options = ViewerRunning("echo dying; kill -TERM $$");
  const std::vector<std::string> tracer = StraceInjecting("prlimit64:error=EPERM", log);
  if (tracer.empty()) {
    GTEST_SKIP() << "strace, which refuses the limit, is not on the PATH";
  }
  options.wrapper.insert(options.wrapper.begin() + 2, tracer.begin(), tracer.end());
  Session session(options);
  session.ReadOutputUntil(Shows("dying\n"), seconds(20));
  const RunResult result = session.Wait(seconds(20));
  EXPECT_EQ(result.signal, SIGTERM) << result.err;
  EXPECT_NE(result.err.find("view-cp866: setrlimit error: Operation not permitted\n"),
            std::string::npos)
      << result.err;
}

// The program's writes to standard output and standard error, both the
// terminal, show in the order in which it made them.
TEST(ViewerOrder, OutputAndErrorShowInTheProgramsOrder) {
  SessionOptions options = ViewerRunning(
      "i=0; while [ $i -lt 300 ]; do echo \"$i-error\" >&2; echo \"$i-output\"; i=$((i+1)); "
      "done");
  options.error_on_terminal = true;
  Session session(options);
  const std::string screen = session.ReadOutputUntil(Shows("299-output\n"), seconds(30));
  const RunResult result = session.Wait();
  EXPECT_EQ(result.exit_status, 0);
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    expected += std::to_string(i) + "-error\n" + std::to_string(i) + "-output\n";
  }
  EXPECT_TRUE(screen == expected)
      << "first difference at byte "
      << std::mismatch(screen.begin(), screen.end(), expected.begin(), expected.end()).first -
             screen.begin();
}

struct OneTerminalCase {
  const char* name;
  const char* redirection;            // of the viewer's standard output or error
  bool device_query_refused = false;  // TIOCGDEV, the ioctl after the two isatty(3) calls
};

class ViewerOrderOnOneTerminalTest : public testing::TestWithParam<OneTerminalCase> {};

// Standard error or output opened as /dev/tty, the same terminal as the
// other by another name: one pipe still, so the order holds though the
// viewer is slow to look (strace holds back each of its polls for half a
// second, by when the program has written to both). setsid(1) makes the
// terminal the viewer's controlling one, which /dev/tty opens. Where the
// system will not say which terminal a descriptor is, one device number
// still tells it.
TEST_P(ViewerOrderOnOneTerminalTest, KeepsTheProgramsOrder) {
  const OneTerminalCase& c = GetParam();
  const std::string setsid = FindOnPath("setsid");
  if (setsid.empty()) {
    GTEST_SKIP() << "setsid, which gives the viewer its controlling terminal, is not on the PATH";
  }
  const TemporaryDirectory directory;
  std::vector<std::string> traced = {"-e", "trace=ppoll,ioctl", "-e",
                                     "inject=ppoll:delay_enter=500000"};
  if (c.device_query_refused) {
    traced.insert(traced.end(), {"-e", "inject=ioctl:error=ENOTTY:when=3"});
  }
  const std::vector<std::string> tracer = Strace(traced, directory.File("strace").string());
  if (tracer.empty()) {
    GTEST_SKIP() << "strace, which holds the viewer back, is not on the PATH";
  }
  SessionOptions options = ViewerRunning("printf '1-first ' >&2; printf '2-second '");
  options.error_on_terminal = true;
  options.wrapper.insert(options.wrapper.begin() + 2, tracer.begin(), tracer.end());
  options.wrapper.insert(
      options.wrapper.begin(),
      {setsid, "--ctty", "/bin/sh", "-c", std::string(c.redirection) + " && exec \"$@\"", "sh"});
  Session session(options);
  const std::string screen =
      session.ReadOutputUntil([](const std::string& out) { return out.size() >= 17; }, seconds(20));
  const RunResult result = session.Wait(seconds(20));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(screen, "1-first 2-second ");
}

INSTANTIATE_TEST_SUITE_P(Names, ViewerOrderOnOneTerminalTest,
                         testing::Values(OneTerminalCase{"ErrorToDevTty", "exec 2>/dev/tty"},
                                         OneTerminalCase{"OutputToDevTty", "exec >/dev/tty"},
                                         OneTerminalCase{"DeviceQueryRefused", "true", true}),
                         CaseName());

// Standard error on another terminal than the output: shown there, converted
// as the output is.
TEST(ViewerOrder, AnErrorOnAnotherTerminalIsShownThere) {
  const Descriptor controlling(
      Checked(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC), "posix_openpt"));
  Checked(grantpt(controlling.Get()), "grantpt");
  Checked(unlockpt(controlling.Get()), "unlockpt");
  const std::string device = ptsname(controlling.Get());
  const Descriptor other(Checked(open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC), "open"));
  termios settings{};
  Checked(tcgetattr(other.Get(), &settings), "tcgetattr");
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  Checked(tcsetattr(other.Get(), TCSANOW, &settings), "tcsetattr");
  SessionOptions options =
      ViewerRunning("printf '\\217\\340\\250\\242\\245\\342\\n' >&2; sleep 0.2; echo output");
  options.wrapper.insert(options.wrapper.begin(),
                         {"/bin/sh", "-c", "exec 2>\"$0\"; exec \"$@\"", device});
  Session session(options);
  const std::string screen = session.ReadOutputUntil(Shows("output\n"), seconds(20));
  const RunResult result = session.Wait(seconds(20));
  std::string other_screen;
  pollfd ready{controlling.Get(), POLLIN, 0};
  while (other_screen.size() < 13 && poll(&ready, 1, 5000) > 0) {
    char chunk[64];
    const ssize_t got = read(controlling.Get(), chunk, sizeof chunk);
    if (got <= 0) {
      break;
    }
    other_screen.append(chunk, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(screen, "output\n");
  EXPECT_EQ(other_screen, "Привет\n");
}

// ---------------------------------------------------------------------------
// A program that cannot start: 126 where it is found but cannot run, 127
// where there is none, as shells give, whether the viewer shows its output
// or runs it in its own place; the line names it as it was given, also
// where standard error is the terminal, whose pipe converts what the
// program writes. A binary file that the system cannot run is refused as
// bash and dash refuse it, and no shell ever reads it.

enum class FileKind {
  Missing,
  NotExecutable,  // a script that may be read but not run
  Directory,
  Binary,  // executable, with the bytes of `contents`
};

struct CannotStartCase {
  const char* name;
  const char* file;  // its name in the test's directory
  FileKind kind;
  Channel output;
  bool error_on_terminal;
  int exit_status;
  const char* reason;
  std::string contents = "";
};

class ViewerCannotStartTest : public testing::TestWithParam<CannotStartCase> {};

TEST_P(ViewerCannotStartTest, ExitsAsAShellDoes) {
  const CannotStartCase& c = GetParam();
  const TemporaryDirectory directory;
  const std::filesystem::path program = directory.File(c.file);
  const std::filesystem::path marker = directory.File("MARKER");
  if (c.kind == FileKind::NotExecutable) {
    std::ofstream(program) << "#!/bin/sh\necho ran\n";
    std::filesystem::permissions(
        program, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  } else if (c.kind == FileKind::Directory) {
    std::filesystem::create_directory(program);
  } else if (c.kind == FileKind::Binary) {
    // A shell given the file would run its second line.
    std::ofstream(program, std::ios::binary)
        << c.contents << "\n: ; touch '" << marker.string() << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }
  SessionOptions options;
  options.output = c.output;
  options.error_on_terminal = c.error_on_terminal;
  options.wrapper = {"env", "LC_ALL=C.UTF-8"};
  options.program = ARRAY_REPORT_VIEWER;
  options.arguments = {program.string()};
  Session session(options);
  const std::string line = "view-cp866: " + program.string() + ": " + c.reason + "\n";
  const std::string screen =
      session.ReadOutputUntil(Shows(line), c.error_on_terminal ? seconds(20) : seconds(0));
  const RunResult result = session.Wait(seconds(20));
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, c.exit_status);
  EXPECT_EQ(c.error_on_terminal ? screen : result.err, line);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a shell ran the file";
}

// An executable as a linker makes it, its first bytes at least, and one of
// Windows as the MinGW linker makes the project's own array-report.exe.
const std::string ElfHeaded(
    "\x7f"
    "ELF\x02\x01\x01\x00\x00\x00",
    10);
const std::string MzHeaded("MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff", 14);
constexpr char Binary[] = "cannot execute binary file: Exec format error";

INSTANTIATE_TEST_SUITE_P(
    Programs, ViewerCannotStartTest,
    testing::Values(
        CannotStartCase{"NotExecutableOnATerminal", "program", FileKind::NotExecutable,
                        Channel::Terminal, false, 126, "Permission denied"},
        CannotStartCase{"NotExecutableInAFile", "program", FileKind::NotExecutable, Channel::File,
                        false, 126, "Permission denied"},
        CannotStartCase{"MissingOnATerminal", "program", FileKind::Missing, Channel::Terminal,
                        false, 127, "No such file or directory"},
        CannotStartCase{"MissingInAFile", "program", FileKind::Missing, Channel::File, false, 127,
                        "No such file or directory"},
        CannotStartCase{"MissingCyrillicNameErrorOnTheTerminal", "нет-такой", FileKind::Missing,
                        Channel::Terminal, true, 127, "No such file or directory"},
        CannotStartCase{"CyrillicDirectoryErrorOnTheTerminal", "каталог", FileKind::Directory,
                        Channel::Terminal, true, 126, "Permission denied"},
        CannotStartCase{"ElfOnATerminal", "fake.bin", FileKind::Binary, Channel::Terminal, true,
                        126, Binary, ElfHeaded},
        CannotStartCase{"ElfInAFile", "fake.bin", FileKind::Binary, Channel::File, false, 126,
                        Binary, ElfHeaded},
        CannotStartCase{"WindowsExecutableOnATerminal", "array-report.exe", FileKind::Binary,
                        Channel::Terminal, true, 126, Binary, MzHeaded},
        CannotStartCase{"WindowsExecutableInAFile", "array-report.exe", FileKind::Binary,
                        Channel::File, false, 126, Binary, MzHeaded}),
    CaseName());

class ViewerScriptWithoutHashBangTest : public testing::TestWithParam<OutputCase> {};

// A text file that the system cannot run, found on PATH, runs as a script
// of /bin/sh with its arguments, as a shell runs it.
TEST_P(ViewerScriptWithoutHashBangTest, RunsAsAShellScript) {
  const TemporaryDirectory directory;
  const std::filesystem::path program = directory.File("script");
  std::ofstream(program) << "echo \"ran $0 $*\"\nexit 3\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  SessionOptions options;
  options.output = GetParam().output;
  options.wrapper = {"env", "LC_ALL=C.UTF-8",
                     "PATH=" + directory.Path().string() + ":/usr/bin:/bin"};
  options.program = ARRAY_REPORT_VIEWER;
  options.arguments = {"script", "a", "b"};
  Session session(options);
  const std::string screen = session.ReadOutputUntil(Shows("\n"), seconds(20));
  const RunResult result = session.Wait(seconds(20));
  const std::string expected = "ran " + program.string() + " a b\n";
  EXPECT_EQ(GetParam().output == Channel::File ? result.out : screen, expected);
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Outputs, ViewerScriptWithoutHashBangTest,
                         testing::Values(OutputCase{"OnATerminal", Channel::Terminal},
                                         OutputCase{"InAFile", Channel::File}),
                         CaseName());

// ---------------------------------------------------------------------------
// A background job of the program that holds its output open: the viewer
// ends once the program has ended, after showing all the program wrote,
// as a terminal does not wait for the job either.
TEST(ViewerBackgroundJob, EndsWithTheProgramNotTheJob) {
  Session session(ViewerRunning(
      "sleep 30 & echo \"job $!\"; read line; i=0; while [ $i -lt 1000 ]; do echo \"line $i "
      "of the program\"; i=$((i+1)); done; exit 4"));
  const pid_t job = PrintedPid(session.ReadOutputUntil(Shows("\n"), seconds(20)), "job ");
  // Held by Ctrl+S, the viewer is still showing the first lines when the
  // program ends: the rest waits in the pipe.
  session.Type("\x13");
  session.Type("go\n");
  std::this_thread::sleep_for(milliseconds(500));
  session.Type("\x11");
  const std::string screen =
      session.ReadOutputUntil(Shows("line 999 of the program\n"), seconds(20));
  const RunResult result = session.Wait(seconds(10));
  if (job > 0) {
    kill(job, SIGKILL);
  }
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 4);
  EXPECT_NE(screen.find("line 999 of the program\n"), std::string::npos);
}

struct LateLookCase {
  const char* name;
  int signal;  // sent to the viewer while it looks; 0 for none
};

class ViewerBackgroundJobTest : public testing::TestWithParam<LateLookCase> {};

// What a background job writes by the time the viewer looks, once the
// program has ended, is shown; the viewer does not wait for more. strace
// holds back the viewer's look (the FIONREAD ioctl, after the two that ask
// whether standard output and error are terminals) for half a second, in
// which the job writes. A signal sent to the viewer then, when the program
// has been waited for and its process id may be another's, is passed on to
// none, and ends the viewer.
TEST_P(ViewerBackgroundJobTest, ShowsWhatTheJobWroteByTheEnd) {
  const int signal = GetParam().signal;
  const TemporaryDirectory directory;
  const std::vector<std::string> tracer =
      Strace({"-e", "trace=ioctl", "-e", "inject=ioctl:delay_enter=500000:when=3"},
             directory.File("strace").string());
  if (tracer.empty()) {
    GTEST_SKIP() << "strace, which holds the viewer back, is not on the PATH";
  }
  SessionOptions options = ViewerRunning(
      "(sleep 0.2; echo \"late $$\"; exec sleep 30) & echo \"job $! viewer $PPID\"; exit 4");
  options.wrapper.insert(options.wrapper.begin() + 2, tracer.begin(), tracer.end());
  Session session(options);
  const pid_t viewer = PrintedPid(session.ReadOutputUntil(Shows("\n"), seconds(20)), "viewer ");
  ASSERT_GT(viewer, 0);
  if (signal != 0) {
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_EQ(kill(viewer, signal), 0);
  }
  const RunResult result = session.Wait(seconds(10));
  const std::string screen = session.ReadOutputUntil(Shows("late"), seconds(1));
  const pid_t job = PrintedPid(screen, "job ");
  const bool job_ran_on = job > 0 && !EndedWithin(job, milliseconds(0));
  if (job > 0) {
    kill(job, SIGKILL);
  }
  EXPECT_FALSE(result.timed_out);
  if (signal != 0) {
    EXPECT_EQ(result.signal, signal);
  } else {
    EXPECT_EQ(result.exit_status, 4);
  }
  EXPECT_NE(screen.find("late "), std::string::npos) << screen;
  EXPECT_TRUE(job_ran_on);
}

INSTANTIATE_TEST_SUITE_P(Looks, ViewerBackgroundJobTest,
                         testing::Values(LateLookCase{"Alone", 0},
                                         LateLookCase{"SentTerm", SIGTERM}),
                         CaseName());

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Each call the viewer needs, refused as a filter or a full system refuses
// it (strace injects the failure): one line that names the call and says
// why, and status 1, after the program has ended where it was started.

struct RefusedCallCase {
  const char* name;
  std::vector<std::string> injections;  // strace's -e inject= values
  bool in_the_program_too;              // strace -f: the child before exec
  const char* script;
  const char* error_line;
  // Standard error on the terminal, where the child's line then shows.
  bool error_on_terminal = false;
  // The script goes on to leave a file once it is done, which it is only
  // where the viewer waits for it.
  bool leaves_a_mark = false;
};

class ViewerRefusedCallTest : public testing::TestWithParam<RefusedCallCase> {};

TEST_P(ViewerRefusedCallTest, SaysWhichAndEndsWithStatus1) {
  const RefusedCallCase& c = GetParam();
  for (const std::string& injection : c.injections) {
    if (SanitizerMakesTheCallFirst(injection)) {
      GTEST_SKIP() << "the sanitizer's start-up makes the call first: " << injection;
    }
  }
  const TemporaryDirectory directory;
  std::vector<std::string> options;
  if (c.in_the_program_too) {
    options.emplace_back("-f");
  }
  // strace injects into the calls it traces only.
  std::string traced = "trace=";
  for (const std::string& injection : c.injections) {
    traced += injection.substr(0, injection.find(':')) + ",";
    options.insert(options.end(), {"-e", "inject=" + injection});
  }
  options.insert(options.end(), {"-e", traced});
  const std::vector<std::string> tracer = Strace(options, directory.File("strace").string());
  if (tracer.empty()) {
    GTEST_SKIP() << "strace, which refuses the call, is not on the PATH";
  }
  const std::filesystem::path mark = directory.File("mark");
  SessionOptions session_options = ViewerRunning(
      c.leaves_a_mark ? std::string(c.script) + " && : >'" + mark.string() + "'" : c.script);
  session_options.wrapper.insert(session_options.wrapper.begin() + 2, tracer.begin(), tracer.end());
  session_options.error_on_terminal = c.error_on_terminal;
  Session session(session_options);
  const std::string line = std::string(c.error_line) + "\n";
  const milliseconds limit = c.error_on_terminal ? seconds(20) : milliseconds(0);
  const std::string screen = session.ReadOutputUntil(Shows(line), limit);
  const RunResult result = session.Wait(seconds(20));
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(c.error_on_terminal ? screen : result.err, line);
  EXPECT_EQ(std::filesystem::exists(mark), c.leaves_a_mark) << "the program was cut short";
}

// A program that ends at once; one whose background job holds its output
// open, so that the viewer learns of its end from SIGCHLD; one that closes
// its output first, so that the viewer learns of it from the pipe; one
// still working when the call is refused, which the viewer waits for.
constexpr char EndsAtOnce[] = "echo hi";
constexpr char LeavesAJob[] = "sleep 1 & echo hi";
constexpr char ClosesItsOutput[] = "exec >&-; sleep 0.2";
constexpr char StillWorking[] = "sleep 0.5";

INSTANTIATE_TEST_SUITE_P(
    Calls, ViewerRefusedCallTest,
    testing::Values(RefusedCallCase{"Pipe",
                                    {"pipe2:error=EMFILE"},
                                    false,
                                    EndsAtOnce,
                                    "view-cp866: pipe error: Too many open files"},
                    RefusedCallCase{"SignalMask",
                                    {"rt_sigprocmask:error=EINVAL:when=1"},
                                    false,
                                    EndsAtOnce,
                                    "view-cp866: sigprocmask error: Invalid argument"},
                    RefusedCallCase{"SignalQuery",
                                    {"rt_sigaction:error=EINVAL:when=1"},
                                    false,
                                    EndsAtOnce,
                                    "view-cp866: sigaction error: Invalid argument"},
                    RefusedCallCase{"SignalHandler",
                                    {"rt_sigaction:error=EINVAL:when=2"},
                                    false,
                                    EndsAtOnce,
                                    "view-cp866: sigaction error: Invalid argument"},
                    RefusedCallCase{"Fork",
                                    {"clone:error=EAGAIN"},
                                    false,
                                    EndsAtOnce,
                                    "view-cp866: fork error: Resource temporarily unavailable"},
                    RefusedCallCase{"PollForOutput",
                                    {"ppoll:error=ENOMEM"},
                                    false,
                                    StillWorking,
                                    "view-cp866: poll error: Cannot allocate memory",
                                    false,
                                    true},
                    RefusedCallCase{"WaitAfterSigchld",
                                    {"wait4:error=EINVAL:when=1"},
                                    false,
                                    LeavesAJob,
                                    "view-cp866: waitpid error: Invalid argument"},
                    RefusedCallCase{"WaitAfterTheEnd",
                                    {"wait4:error=EINVAL:when=1"},
                                    false,
                                    ClosesItsOutput,
                                    "view-cp866: waitpid error: Invalid argument"},
                    // The first two ask whether standard output and error are terminals.
                    RefusedCallCase{"WhatIsLeft",
                                    {"ioctl:error=EIO:when=3"},
                                    false,
                                    LeavesAJob,
                                    "view-cp866: ioctl error: Input/output error"},
                    RefusedCallCase{"Write",
                                    {"write:error=EIO:when=1"},
                                    false,
                                    EndsAtOnce,
                                    "view-cp866: write error: Input/output error"},
                    RefusedCallCase{"PollForTheTerminal",
                                    {"write:error=EAGAIN:when=1", "poll:error=ENOMEM"},
                                    false,
                                    EndsAtOnce,
                                    "view-cp866: poll error: Cannot allocate memory"},
                    RefusedCallCase{"ParentDeathSignal",
                                    {"prctl:error=EPERM"},
                                    true,
                                    EndsAtOnce,
                                    "view-cp866: prctl error: Operation not permitted"},
                    RefusedCallCase{"Dup2",
                                    {"dup2:error=EBADF"},
                                    true,
                                    EndsAtOnce,
                                    "view-cp866: dup2 error: Bad file descriptor"},
                    // The copy of standard error kept to say why the program
                    // cannot start, made where standard error is the terminal.
                    RefusedCallCase{"KeepTheError",
                                    {"fcntl:error=EMFILE"},
                                    true,
                                    EndsAtOnce,
                                    "view-cp866: fcntl error: Too many open files",
                                    true},
                    // The second, of standard error onto the pipe it shares.
                    RefusedCallCase{"Dup2OfTheError",
                                    {"dup2:error=EBADF:when=2"},
                                    true,
                                    EndsAtOnce,
                                    "view-cp866: dup2 error: Bad file descriptor",
                                    true}),
    CaseName());

// The viewer ended before its child asked to die with it: the child, whose
// parent is another process by then, ends before it runs the program.
TEST(ViewerRefusedCall, AChildWhoseViewerHasGoneRunsNothing) {
  const TemporaryDirectory directory;
  const std::vector<std::string> tracer =
      Strace({"-f", "-e", "trace=getppid", "-e", "inject=getppid:retval=1"},
             directory.File("strace").string());
  if (tracer.empty()) {
    GTEST_SKIP() << "strace, which answers for the system, is not on the PATH";
  }
  SessionOptions options = ViewerRunning("echo ran");
  options.wrapper.insert(options.wrapper.begin() + 2, tracer.begin(), tracer.end());
  Session session(options);
  const RunResult result = session.Wait(seconds(20));
  const std::string screen = session.ReadOutputUntil(Shows("ran"), milliseconds(300));
  EXPECT_EQ(screen, "");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "");
}

// --help where its text cannot be written.
TEST(ViewerRefusedCall, HelpOnAFullDevice) {
  RunRequest request;
  request.program = ARRAY_REPORT_VIEWER;
  request.arguments = {"--help"};
  request.output = OutputKind::DevFull;
  const RunResult result = RunProgram(request);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "view-cp866: write error: No space left on device\n");
}

}  // namespace

namespace {

// On a terminal whose locale is code page 866 itself, the viewer runs the
// program in its own place and converts nothing. The locale is made for the
// test with localedef(1) where it and the IBM866 character map are there.
TEST(ViewerOnACodePage866Terminal, RunsTheProgramAsItIs) {
  const std::string localedef = FindOnPath("localedef");
  if (localedef.empty()) {
    GTEST_SKIP() << "localedef, which makes a code page 866 locale, is not on the PATH";
  }
  const TemporaryDirectory directory;
  const std::string made = directory.File("ru_RU.IBM866").string();
  const std::string command = localedef + " -i ru_RU -f IBM866 " + made + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    GTEST_SKIP() << "localedef cannot make ru_RU.IBM866 here (no ru_RU source or IBM866 map)";
  }
  SessionOptions options = ViewerRunning("printf '\\217\\n'; exit 5");
  options.wrapper = {"env", "LOCPATH=" + directory.Path().string(), "LC_ALL=ru_RU.IBM866",
                     ARRAY_REPORT_VIEWER};
  Session session(options);
  const std::string screen = session.ReadOutputUntil(Shows("\n"), seconds(20));
  const RunResult result = session.Wait(seconds(20));
  EXPECT_EQ(screen, "\x8f\n");
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(result.err, "");
}

}  // namespace
