// SPDX-License-Identifier: MIT

// view-cp866 and the signals: sent to it, typed on the terminal, found
// ignored, and those that stop it with the program or with its job; and that
// the program never outlives it.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/case_name.hpp"
#include "support/files.hpp"
#include "support/reference_encoding.hpp"
#include "support/report_check.hpp"
#include "support/session.hpp"
#include "support/viewer_run.hpp"

namespace {

using case_name::PrintTo;

using std::chrono::milliseconds;
using std::chrono::seconds;

// Waits for a program to print its id and then wait for a line.
constexpr char WaitsForALine[] = "echo \"pid $$\"; read line; echo \"read $line\"";

// ---------------------------------------------------------------------------
// The viewer sent a signal while the program waits for a line.

struct SentSignalCase {
  const char* name;
  int signal;
  const char* trapped;  // its name, as the shell's trap takes it
  bool queued = false;  // sent with sigqueue(3), not kill(2)
};

class ViewerSentASignalTest : public testing::TestWithParam<SentSignalCase> {};

// Sent to the viewer's process id alone, the signal is passed on to the
// program, which says it took it, and the viewer then ends by it, whatever
// the program's own end; the next line typed is the shell's, not taken by
// a program left behind.
TEST_P(ViewerSentASignalTest, PassesItOnAndEndsByIt) {
  const SentSignalCase& c = GetParam();
  Session session(ViewerRunning(std::string("trap 'echo took ") + c.trapped + "; exit 0' " +
                                c.trapped + "; " + WaitsForALine));
  const pid_t program = PrintedPid(session.ReadOutputUntil(Shows("\n"), seconds(20)));
  ASSERT_GT(program, 0);
  if (c.queued) {
    ASSERT_EQ(sigqueue(session.ProcessId(), c.signal, sigval{}), 0);
  } else {
    ASSERT_EQ(kill(session.ProcessId(), c.signal), 0);
  }
  const std::string took = std::string("took ") + c.trapped + "\n";
  const std::string screen = session.ReadOutputUntil(Shows(took), seconds(20));
  const RunResult result = session.Wait(seconds(20));
  EXPECT_NE(screen.find(took), std::string::npos) << "the program never took it: " << screen;
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, c.signal);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(EndedWithin(program, seconds(5)));
  session.Type("for the shell\n");
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(session.TerminalInputLeft(), "for the shell\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, ViewerSentASignalTest,
                         testing::Values(SentSignalCase{"Term", SIGTERM, "TERM"},
                                         SentSignalCase{"HangUp", SIGHUP, "HUP"},
                                         SentSignalCase{"Interrupt", SIGINT, "INT"},
                                         SentSignalCase{"InterruptQueued", SIGINT, "INT", true},
                                         SentSignalCase{"Quit", SIGQUIT, "QUIT"},
                                         SentSignalCase{"User1", SIGUSR1, "USR1"},
                                         SentSignalCase{"User2", SIGUSR2, "USR2"},
                                         SentSignalCase{"Alarm", SIGALRM, "ALRM"},
                                         SentSignalCase{"VirtualAlarm", SIGVTALRM, "VTALRM"},
                                         SentSignalCase{"Profile", SIGPROF, "PROF"}),
                         CaseName());

// A program that takes SIGTERM and goes on: the viewer stays to show what it
// writes, and ends by the signal it was sent once the program has ended.
TEST(ViewerSentASignal, StaysWhileTheProgramGoesOn) {
  Session session(
      ViewerRunning("trap 'echo took TERM' TERM; echo \"pid $$\"; while ! read line; do :; done; "
                    "echo \"read $line\"; exit 3"));
  ASSERT_GT(PrintedPid(session.ReadOutputUntil(Shows("\n"), seconds(20))), 0);
  ASSERT_EQ(kill(session.ProcessId(), SIGTERM), 0);
  EXPECT_TRUE(session.RunningAfter(milliseconds(300)));
  session.Type("after\n");
  const std::string screen = session.ReadOutputUntil(Shows("read after\n"), seconds(20));
  const RunResult result = session.Wait(seconds(20));
  EXPECT_NE(screen.find("took TERM\nread after\n"), std::string::npos) << screen;
  EXPECT_EQ(result.signal, SIGTERM);
}

// Killed with SIGKILL, the viewer can pass nothing on: the system ends the
// program all the same, and the next line is the shell's.
TEST(ViewerSentASignal, KilledTheProgramEndsToo) {
  Session session(ViewerRunning(WaitsForALine));
  const pid_t program = PrintedPid(session.ReadOutputUntil(Shows("\n"), seconds(20)));
  ASSERT_GT(program, 0);
  ASSERT_EQ(kill(session.ProcessId(), SIGKILL), 0);
  const RunResult result = session.Wait(seconds(20));
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_TRUE(EndedWithin(program, seconds(5)));
  session.Type("for the shell\n");
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(session.TerminalInputLeft(), "for the shell\n");
}

struct TypedSignalCase {
  const char* name;
  const char* key;
  const char* trapped;  // the signal's name, as the shell's trap takes it
};

class ViewerTypedSignalTest : public testing::TestWithParam<TypedSignalCase> {};

// Ctrl+C or Ctrl+\ typed on the terminal reaches the program from the
// terminal, and is not passed on a second time: the program takes it once,
// and the viewer ends as the program did. setsid(1) makes the terminal the
// viewer's controlling one, whose keys signal its foreground process group.
TEST_P(ViewerTypedSignalTest, ReachesTheProgramOnce) {
  const TypedSignalCase& c = GetParam();
  const std::string setsid = FindOnPath("setsid");
  if (setsid.empty()) {
    GTEST_SKIP() << "setsid, which gives the viewer its controlling terminal, is not on the PATH";
  }
  SessionOptions options =
      ViewerRunning(std::string("trap 'echo took ") + c.trapped + "' " + c.trapped +
                    "; echo \"pid $$\"; while ! read line; do :; done; "
                    "echo \"read $line\"");
  options.wrapper.insert(options.wrapper.begin(), {setsid, "--ctty"});
  Session session(options);
  ASSERT_GT(PrintedPid(session.ReadOutputUntil(Shows("\n"), seconds(20))), 0);
  session.Type(c.key);
  const std::string took = std::string("took ") + c.trapped + "\n";
  session.ReadOutputUntil(Shows(took), seconds(20));
  session.Type("on\n");
  const std::string screen = session.ReadOutputUntil(Shows("read on\n"), seconds(20));
  const RunResult result = session.Wait(seconds(20));
  EXPECT_NE(screen.find(took + "read on\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(took), screen.rfind(took)) << "taken twice: " << screen;
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, ViewerTypedSignalTest,
                         testing::Values(TypedSignalCase{"CtrlC", "\x03", "INT"},
                                         TypedSignalCase{"CtrlBackslash", "\x1c", "QUIT"}),
                         CaseName());

// SIGHUP ignored, as under nohup: the viewer is not ended by it, and the
// program finds it ignored too.
TEST(ViewerSentASignal, LeavesAnIgnoredHangUpIgnored) {
  SessionOptions options = ViewerRunning(std::string("grep SigIgn /proc/$$/status; ") +
                                         "echo \"pid $$\"; read line; echo \"read $line\"");
  options.wrapper.insert(options.wrapper.begin(),
                         {"/bin/sh", "-c", "trap '' HUP; exec \"$@\"", "sh"});
  Session session(options);
  const std::string screen = session.ReadOutputUntil(Shows("pid "), seconds(20));
  const std::size_t field = screen.find("SigIgn:\t");
  ASSERT_NE(field, std::string::npos) << screen;
  const unsigned long long ignored = std::stoull(screen.substr(field + 8), nullptr, 16);
  EXPECT_NE((ignored >> (SIGHUP - 1)) & 1U, 0U) << screen;
  ASSERT_EQ(kill(session.ProcessId(), SIGHUP), 0);
  EXPECT_TRUE(session.RunningAfter(milliseconds(300)));
  session.Type("on\n");
  session.ReadOutputUntil(Shows("read on\n"), seconds(20));
  const RunResult result = session.Wait(seconds(20));
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 0);
}

// The set of signals a process ignores, from its SigIgn line in
// /proc/PID/status: the mask in hexadecimal, signal N as bit N-1.
std::uint64_t IgnoredSignals(const std::string& status_line) {
  const std::string field = "SigIgn:\t";
  if (status_line.rfind(field, 0) != 0) {
    throw std::runtime_error("not a SigIgn line: " + status_line);
  }
  return std::stoull(status_line.substr(field.size()), nullptr, 16);
}

bool Ignores(std::uint64_t mask, int signal) { return ((mask >> (signal - 1)) & 1U) != 0; }

struct DispositionCase {
  const char* name;
  Channel output;
  bool interrupts_ignored;
};

class ViewerDispositionTest : public testing::TestWithParam<DispositionCase> {};

// The program finds SIGINT and SIGQUIT as the viewer found them: ignored
// under nohup or a script that ignores them, at their defaults otherwise;
// the viewer's own ignoring while it shows the output is not the program's.
TEST_P(ViewerDispositionTest, TheProgramInheritsTheViewersInterruptDispositions) {
  const DispositionCase& c = GetParam();
  const RunResult result =
      RunViewer(c.output, {"grep", "SigIgn", "/proc/self/status"}, c.interrupts_ignored);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::uint64_t ignored = IgnoredSignals(result.out);
  EXPECT_EQ(Ignores(ignored, SIGINT), c.interrupts_ignored) << result.out;
  EXPECT_EQ(Ignores(ignored, SIGQUIT), c.interrupts_ignored) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Dispositions, ViewerDispositionTest,
    testing::Values(DispositionCase{"IgnoredOnATerminal", Channel::Terminal, true},
                    DispositionCase{"DefaultOnATerminal", Channel::Terminal, false},
                    DispositionCase{"IgnoredInAFile", Channel::File, true},
                    DispositionCase{"DefaultInAFile", Channel::File, false}),
    CaseName());

// ---------------------------------------------------------------------------
// The viewer run as a background job of an interactive bash, as `view-cp866
// array-report &` runs: the program's read of the terminal stops the whole
// job, and the whole report shows before it stops. Under TOSTOP the
// showing stops the job, as the program's own write would. The shell
// reports the job stopped as it reports the program alone; fg, then Enter,
// end it with 0.

struct BackgroundCase {
  const char* name;
  bool output_stops;         // stty tostop
  const char* shell_report;  // of the stopped job, by jobs -l
};

class ViewerInABackgroundJobTest : public testing::TestWithParam<BackgroundCase> {};

// The report in UTF-8 from its first line on: the rest of the screen is the
// shell's.
testing::AssertionResult HoldsTheWholeReport(const std::string& screen) {
  const std::size_t start = screen.find("Элементы массива");
  if (start == std::string::npos) {
    return testing::AssertionFailure() << "no report";
  }
  std::string report = screen.substr(start);
  // The shell's notice of the stopped job begins on a line of its own.
  report = report.substr(0, report.find("\n[1]+"));
  while (!report.empty() && (report.back() == '\n' || report.back() == '\r')) {
    report.pop_back();
  }
  try {
    return IsWholeReport(ReferenceRecode(report, Utf8CodePage, Dos866CodePage));
  } catch (const std::runtime_error& error) {
    return testing::AssertionFailure() << error.what();  // cut inside a character
  }
}

TEST_P(ViewerInABackgroundJobTest, ShowsTheReportBeforeTheJobStops) {
  const BackgroundCase& c = GetParam();
  const std::string setsid = FindOnPath("setsid");
  const std::string bash = FindOnPath("bash");
  if (setsid.empty() || bash.empty()) {
    GTEST_SKIP() << "setsid and bash, which runs the viewer as a job, are not both on the PATH";
  }
  SessionOptions options;
  options.wrapper = {setsid, "--ctty", "env", "PS1=$ ", "LC_ALL=C.UTF-8"};
  options.program = bash;
  options.arguments = {"--norc", "--noprofile", "-i"};
  options.error_on_terminal = true;  // the prompt, the typed line and the shell's notices
  Session session(options);
  session.ReadOutputUntil(Shows("$ "), seconds(20));
  // set -b: the shell tells of the stopped job at once, not at the next prompt.
  session.Type(std::string("set -b; ") + (c.output_stops ? "stty tostop; " : "") +
               ARRAY_REPORT_VIEWER + " " + ARRAY_REPORT_PROGRAM + " & echo \"job $!\"\n");
  std::string screen = session.ReadOutputUntil(Shows("Stopped"), seconds(20));
  const pid_t job = PrintedPid(screen, "job ");
  EXPECT_NE(screen.find("Stopped"), std::string::npos) << screen;
  if (!c.output_stops) {
    EXPECT_TRUE(HoldsTheWholeReport(screen)) << screen;
  }
  session.Type("jobs -l\n");
  screen = session.ReadOutputUntil(Shows(c.shell_report), seconds(20));
  EXPECT_NE(screen.find(c.shell_report), std::string::npos) << screen;
  session.Type("fg\n");
  screen = session.ReadOutputUntil(HoldsTheWholeReport, seconds(20));
  session.Type("\n");
  session.Type("echo \"status $?\"; exit\n");
  screen = session.ReadOutputUntil(Shows("status "), seconds(20));
  EXPECT_NE(screen.find("status 0"), std::string::npos) << screen;
  const RunResult result = session.Wait(seconds(20));
  EXPECT_EQ(result.exit_status, 0);
  if (job > 0 && !EndedWithin(job, milliseconds(0))) {
    kill(job, SIGKILL);
    ADD_FAILURE() << "the job outlived the shell";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, ViewerInABackgroundJobTest,
    testing::Values(BackgroundCase{"StoppedByTheRead", false, "Stopped (tty input)"},
                    BackgroundCase{"StoppedByTheOutput", true, "Stopped (tty output)"}),
    CaseName());

// ---------------------------------------------------------------------------
// The program alone stopped (kill -STOP on its process id): the viewer stops
// too, so that a shell reports the job stopped; continued, it continues the
// program, which reads on.
struct StoppedCase {
  const char* name;
  const char* script;
};

class ViewerStoppedProgramTest : public testing::TestWithParam<StoppedCase> {};

TEST_P(ViewerStoppedProgramTest, StopsWithItAndContinuesIt) {
  Session session(ViewerRunning(GetParam().script));
  const pid_t program = PrintedPid(session.ReadOutputUntil(Shows("\n"), seconds(20)));
  ASSERT_GT(program, 0);
  ASSERT_EQ(kill(program, SIGSTOP), 0);
  ASSERT_TRUE(session.StoppedWithin(seconds(10)));
  ASSERT_EQ(kill(session.ProcessId(), SIGCONT), 0);
  session.Type("again\n");
  EXPECT_FALSE(session.RunningAfter(seconds(5)));
  const RunResult result = session.Wait(seconds(20));
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 7);
  EXPECT_EQ(session.TerminalInputLeft(), "");  // the line was the program's
}

// While the viewer shows the output, and after the program has closed it.
INSTANTIATE_TEST_SUITE_P(
    Outputs, ViewerStoppedProgramTest,
    testing::Values(StoppedCase{"Shown", "echo \"pid $$\"; read line; exit 7"},
                    StoppedCase{"Closed", "echo \"pid $$\"; exec >&-; read line; exit 7"}),
    CaseName());

}  // namespace
