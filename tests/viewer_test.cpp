// SPDX-License-Identifier: MIT

// view-cp866 as a process on a pseudo-terminal, as a shell runs it: at the
// end of a pipe, `array-report | view-cp866`. What it shows and when, on a
// terminal held by Ctrl+S or left non-blocking; the job that the pipe is in
// stopped, continued and interrupted in an interactive bash; its errors and
// options; and that it never reads the terminal.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/case_name.hpp"
#include "support/files.hpp"
#include "support/reference_encoding.hpp"
#include "support/report_check.hpp"
#include "support/session.hpp"
#include "support/tracer.hpp"

namespace {

using case_name::PrintTo;

using std::chrono::milliseconds;
using std::chrono::seconds;

std::function<bool(const std::string&)> Shows(const std::string& text) {
  return [text](const std::string& screen) { return screen.find(text) != std::string::npos; };
}

// The words as one command of /bin/sh or bash, each quoted.
std::string Quoted(const std::vector<std::string>& words) {
  std::string command;
  for (const std::string& word : words) {
    std::string quoted = "'";
    for (const char c : word) {
      quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    command += (command.empty() ? "" : " ") + quoted + "'";
  }
  return command;
}

// The filter in a UTF-8 locale, behind `tracer` where one is given.
std::string Viewer(const std::vector<std::string>& tracer = {},
                   const std::string& locale = "LC_ALL=C.UTF-8") {
  std::vector<std::string> words = {"env", locale};
  words.insert(words.end(), tracer.begin(), tracer.end());
  words.emplace_back(ARRAY_REPORT_VIEWER);
  return Quoted(words);
}

// `program | view-cp866` run by /bin/sh on the session's pseudo-terminal;
// the program is shell text. The status is the filter's, the pipe's last.
SessionOptions Piped(const std::string& program, const std::string& viewer = Viewer()) {
  SessionOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", "{ " + program + "\n} | " + viewer};
  return options;
}

// Shell text that writes `count` numbered lines, "line N of the job".
std::string Lines(int count) {
  return "i=0; while [ $i -lt " + std::to_string(count) +
         " ]; do echo \"line $i of the job\"; i=$((i+1)); done";
}

std::string ExpectedLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    lines += "line " + std::to_string(i) + " of the job\n";
  }
  return lines;
}

// The calls that strace has logged so far; 0 without a log.
std::size_t CallsSoFar(const std::string& log) {
  if (!std::filesystem::exists(log)) {
    return 0;
  }
  const std::string calls = ReadWholeFile(log);
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), '\n'));
}

// A whole report, received in UTF-8.
testing::AssertionResult IsWholeReportInUtf8(const std::string& out) {
  try {
    return IsWholeReport(ReferenceRecode(out, Utf8CodePage, Dos866CodePage));
  } catch (const std::runtime_error& error) {
    return testing::AssertionFailure() << error.what();  // cut inside a character
  }
}

// The first difference of two long texts, for a failure's message.
std::string FirstDifference(const std::string& shown, const std::string& expected) {
  const auto at = static_cast<std::size_t>(
      std::mismatch(shown.begin(), shown.end(), expected.begin(), expected.end()).first -
      shown.begin());
  return "first difference at byte " + std::to_string(at) + " of " + std::to_string(shown.size()) +
         " shown, " + std::to_string(expected.size()) +
         " expected: " + testing::PrintToString(shown.substr(at, 60));
}

// ---------------------------------------------------------------------------
// As it comes: the whole report, its last line included, while the program
// waits for Enter.

struct LocaleCase {
  const char* name;
  const char* setting;
};

class ThroughTheFilterTest : public testing::TestWithParam<LocaleCase> {};

// A terminal whose locale was never set (C) is taken for UTF-8.
TEST_P(ThroughTheFilterTest, TheWholeReportReadsInUtf8WhileTheProgramWaits) {
  Session session(Piped(ARRAY_REPORT_PROGRAM, Viewer({}, GetParam().setting)));
  const std::string screen = session.ReadOutputUntil(IsWholeReportInUtf8, seconds(20));
  ASSERT_TRUE(IsWholeReportInUtf8(screen));
  EXPECT_EQ(SplitCrLf(screen).at(0), "Элементы массива из случайных чисел:");
  EXPECT_TRUE(session.RunningAfter(milliseconds(300)));
  session.Type("\n");
  const RunResult result = session.Wait(seconds(20));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Locales, ThroughTheFilterTest,
                         testing::Values(LocaleCase{"Utf8", "LC_ALL=C.UTF-8"},
                                         LocaleCase{"NeverSet", "LC_ALL=C"}),
                         CaseName());

// ---------------------------------------------------------------------------
// Exact: every byte, in any pieces, as iconv(3) converts it.

struct PiecesCase {
  const char* name;
  const char* writer;  // shell text that writes bytes 0 to 255 in order
};

class EveryByteTest : public testing::TestWithParam<PiecesCase> {};

TEST_P(EveryByteTest, ComesOutAsIconvConvertsIt) {
  Session session(Piped(GetParam().writer));
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) {
    every_byte += static_cast<char>(byte);
  }
  const std::string expected = ReferenceRecode(every_byte, Dos866CodePage, Utf8CodePage);
  const std::string screen = session.ReadOutputUntil(
      [&](const std::string& out) { return out.size() >= expected.size(); }, seconds(30));
  const RunResult result = session.Wait(seconds(20));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(screen == expected) << FirstDifference(screen, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, EveryByteTest,
    testing::Values(
        PiecesCase{"AllAtOnce",
                   "i=0; s=; while [ $i -lt 256 ]; do s=\"$s\\\\$(printf %o $i)\"; i=$((i+1)); "
                   "done; printf \"$s\""},
        PiecesCase{"OneByOneWithPauses",
                   "i=0; while [ $i -lt 256 ]; do printf \"\\\\$(printf %o $i)\"; sleep 0.01; "
                   "i=$((i+1)); done"}),
    CaseName());

// Standard error sent down the same pipe (2>&1) shows in the order in which
// the program wrote the two.
TEST(FilterOrder, OutputAndErrorShowInTheProgramsOrder) {
  Session session(
      Piped("{ i=0; while [ $i -lt 300 ]; do echo \"$i-error\" >&2; echo \"$i-output\"; "
            "i=$((i+1)); done; } 2>&1"));
  const std::string screen = session.ReadOutputUntil(Shows("299-output\n"), seconds(30));
  const RunResult result = session.Wait(seconds(20));
  EXPECT_EQ(result.exit_status, 0);
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    expected += std::to_string(i) + "-error\n" + std::to_string(i) + "-output\n";
  }
  EXPECT_TRUE(screen == expected) << FirstDifference(screen, expected);
}

// Where standard output is not a terminal, the bytes pass as they are.
TEST(FilterIntoAFile, PassesTheBytesAsTheyAre) {
  SessionOptions options = Piped("printf '\\217\\340\\250\\242\\245\\342\\n'");
  options.output = Channel::File;
  Session session(options);
  const RunResult result = session.Wait(seconds(20));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "\x8f\xe0\xa8\xa2\xa5\xe2\n");
}

// The program writes 100 KiB and is then ended by SIGTERM: all of it shown.
TEST(FilterOfAKilledProgram, ShowsAllItWrote) {
  Session session(
      Piped("sh -c 'i=0; while [ $i -lt 2500 ]; do printf \"line %04d of a program that SIGTERM "
            "ends\\n\" "
            "$i; i=$((i+1)); done; kill -TERM $$'"));
  std::string expected;
  for (int i = 0; i < 2500; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "line %04d of a program that SIGTERM ends\n", i);
    expected += line;
  }
  ASSERT_GE(expected.size(), 100U * 1024U);
  const std::string screen = session.ReadOutputUntil(Shows("line 2499 "), seconds(30));
  const RunResult result = session.Wait(seconds(20));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(screen == expected) << FirstDifference(screen, expected);
}

// ---------------------------------------------------------------------------
// A terminal that takes no more for a while: held by Ctrl+S, and left
// non-blocking by an earlier program.

struct HeldCase {
  const char* name;
  bool nonblocking;
};

class FilterOnAHeldTerminalTest : public testing::TestWithParam<HeldCase> {};

// Output held with Ctrl+S for two seconds: the filter waits without
// spinning, shows everything once Ctrl+Q lets it, and leaves the mode of a
// non-blocking terminal as it found it. strace counts its calls while it
// waits.
TEST_P(FilterOnAHeldTerminalTest, WaitsWithoutSpinningAndLosesNothing) {
  // The program begins once a file is there, made after Ctrl+S, and leaves
  // another once it has written all, which the filter holds by then.
  const TemporaryDirectory directory;
  const std::filesystem::path go = directory.File("go");
  const std::filesystem::path written = directory.File("written");
  const std::string log = directory.File("strace").string();
  const std::vector<std::string> tracer = Strace({}, log);
  SessionOptions options =
      Piped("while [ ! -e '" + go.string() +
                "' ]; do sleep 0.05; done; printf '\\217\\340\\250\\242\\245\\342\\n'; " +
                Lines(200) + "; : >'" + written.string() + "'",
            Viewer(tracer));
  options.nonblocking_input = GetParam().nonblocking;  // the terminal's one description
  Session session(options);
  session.Type("\x13");  // Ctrl+S
  // The pseudo-terminal takes typed keys in a work queue of the kernel's, a
  // moment after the write: the output begins once Ctrl+S has surely been
  // taken, or it may all pass before the hold.
  std::this_thread::sleep_for(milliseconds(200));
  std::ofstream{go};
  const auto deadline = std::chrono::steady_clock::now() + seconds(20);
  while (!std::filesystem::exists(written) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_TRUE(std::filesystem::exists(written));
  const std::size_t calls_before = CallsSoFar(log);
  ASSERT_TRUE(session.RunningAfter(seconds(2)));
  const std::size_t calls_of_the_wait = CallsSoFar(log) - calls_before;
  session.Type("\x11");  // Ctrl+Q
  const std::string expected = "Привет\n" + ExpectedLines(200);
  const std::string screen = session.ReadOutputUntil(Shows("line 199 of the job\n"), seconds(20));
  const RunResult result = session.Wait(seconds(20));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(screen == expected) << FirstDifference(screen, expected);
  EXPECT_TRUE(session.StillNonBlocking());
  if (tracer.empty()) {
    GTEST_SKIP() << "strace, which counts the filter's calls, is not on the PATH: the rest passed";
  }
  // Its pauses grow from 1 ms to 64 ms, some forty looks of a few calls in
  // these two seconds; a wait that spins makes thousands of calls, strace
  // answering each.
  EXPECT_LE(calls_of_the_wait, 300U) << "calls in two seconds' hold: a wait that spins";
}

INSTANTIATE_TEST_SUITE_P(Terminals, FilterOnAHeldTerminalTest,
                         testing::Values(HeldCase{"Blocking", false},
                                         HeldCase{"NonBlocking", true}),
                         CaseName());

// 200 KB to a non-blocking terminal that its reader drains as it can: all
// of it shown, in order.
TEST(FilterOnANonBlockingTerminal, ShowsAllOfALongOutput) {
  SessionOptions options = Piped(Lines(10000));
  options.nonblocking_input = true;
  Session session(options);
  const std::string screen = session.ReadOutputUntil(Shows("line 9999 of the job\n"), seconds(60));
  const RunResult result = session.Wait(seconds(20));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  const std::string expected = ExpectedLines(10000);
  EXPECT_TRUE(screen == expected) << FirstDifference(screen, expected);
  EXPECT_TRUE(session.StillNonBlocking());
}

// ---------------------------------------------------------------------------
// The pipe as a job of an interactive bash with job control, as a person's
// terminal runs it. Every process of the shell's session, each job in a
// process group of its own, ends with the session, whatever a row's end.

// How long a row lets the job settle once the screen shows what it waited
// for, before it types the next key: the program is then in its read, or
// the job, continued by `fg`, is running again.
constexpr milliseconds SettleTime(300);

class Shell {
 public:
  Shell() : session_(Options()) { After(EndsWithPrompt, "the first prompt"); }

  // Types `keys`; what the screen shows from then on is After's.
  void Type(const std::string& keys) {
    mark_ =
        session_.ReadOutputUntil([](const std::string&) { return true; }, milliseconds(0)).size();
    session_.Type(keys);
  }

  // What the screen has shown since the last Type, once `done` holds of it
  // (20 seconds at most); a failure names `what` where it never does.
  std::string After(const std::function<bool(const std::string&)>& done, const std::string& what,
                    milliseconds limit = seconds(20)) {
    const std::string screen = session_.ReadOutputUntil(
        [&](const std::string& all) { return done(all.substr(mark_)); }, limit);
    const std::string shown = screen.substr(mark_);
    if (!done(shown)) {
      ADD_FAILURE() << "no " << what << " within " << limit.count()
                    << " ms; the screen ends: " << testing::PrintToString(Tail(shown));
    }
    return shown;
  }

  // The status of the last command, as `echo $?` shows it; -1 where none is.
  int LastStatus() {
    Type("echo \"status=$?\"\n");
    const std::string shown =
        After([](const std::string& s) { return Status(s) >= 0 && EndsWithPrompt(s); }, "status");
    return Status(shown);
  }

  // The number of the line "status=N" on the screen; -1 where there is none.
  static int Status(const std::string& screen) {
    const std::string label = "status=";
    for (std::size_t at = screen.find(label); at != std::string::npos;
         at = screen.find(label, at + 1)) {
      const std::size_t digits = at + label.size();
      const std::size_t end = screen.find_first_not_of("0123456789", digits);
      if (end != std::string::npos && end > digits && screen[end] == '\n') {
        return std::stoi(screen.substr(digits, end - digits));
      }
    }
    return -1;
  }

  // The screen from the first prompt on.
  std::string Screen() {
    return session_.ReadOutputUntil([](const std::string&) { return true; }, milliseconds(0));
  }

  static bool EndsWithPrompt(const std::string& screen) {
    return screen.size() >= Prompt.size() &&
           screen.compare(screen.size() - Prompt.size(), Prompt.size(), Prompt) == 0;
  }

  static std::string Tail(const std::string& text) {
    return text.size() > 300 ? text.substr(text.size() - 300) : text;
  }

  static inline const std::string Prompt = "shell$ ";

 private:
  static SessionOptions Options() {
    SessionOptions options;
    options.own_session = true;
    options.error_on_terminal = true;  // the prompt, the typed line and the shell's notices
    options.wrapper = {"env", "PS1=" + Prompt, "LC_ALL=C.UTF-8", "TERM=dumb"};
    options.program = "bash";
    // set -b: the shell tells of a stopped job at once, not at the next prompt.
    options.arguments = {"--norc", "--noprofile", "-i", "-b"};
    return options;
  }

  Session session_;
  std::size_t mark_ = 0;
};

// The rows in a shell's job, each skipped where there is no bash.
template <typename Base>
class InAShell : public Base {
 protected:
  void SetUp() override {
    if (FindOnPath("bash").empty()) {
      GTEST_SKIP() << "bash, whose job the pipe is, is not on the PATH";
    }
  }
};

using FilterInAJob = InAShell<testing::Test>;
using FilterInAStoppedJob = InAShell<testing::Test>;

// A job's program that goes on only once the test lets it: it writes
// "started", which the screen shows once the filter has read it, so that
// the filter has started, and waits in `Hold()` until `Open()`. Without it
// a program that stops the job at once could stop it before the filter has
// started, which nothing can show until fg (a slow start, under the
// sanitizers, did).
class Gate {
 public:
  Gate() : fifo_(directory_.File("gate")) {
    if (mkfifo(fifo_.c_str(), 0600) != 0) {
      throw std::runtime_error("mkfifo failed");
    }
  }

  // Shell text: "started", then the wait for Open.
  [[nodiscard]] std::string Hold() const { return "echo started; read go <" + fifo_.string(); }

  // Lets the program go on, once it waits (20 seconds at most).
  void Open() const {
    const auto deadline = std::chrono::steady_clock::now() + seconds(20);
    int fd = -1;
    while ((fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(10));  // no reader yet
    }
    ASSERT_GE(fd, 0) << "the program never waited at its gate";
    EXPECT_EQ(write(fd, "\n", 1), 1);
    close(fd);
  }

 private:
  TemporaryDirectory directory_;
  std::filesystem::path fifo_;
};

// Ctrl+Z stops `array-report | view-cp866` as one job, `fg` continues it,
// and Enter then ends it with 0.
TEST_F(FilterInAJob, CtrlZThenFgThenEnterEndsWith0) {
  Shell shell;
  shell.Type(std::string(ARRAY_REPORT_PROGRAM) + " | " + Viewer() + "\n");
  shell.After(Shows("Максимальный элемент массива"), "whole report");
  std::this_thread::sleep_for(SettleTime);
  shell.Type("\x1a");
  shell.After(
      [](const std::string& s) {
        return s.find("Stopped") != std::string::npos && Shell::EndsWithPrompt(s);
      },
      "notice that the job stopped");
  shell.Type("jobs\n");
  EXPECT_NE(shell.After(Shell::EndsWithPrompt, "jobs").find("Stopped"), std::string::npos);
  shell.Type("fg\n");
  shell.After(Shows("view-cp866"), "fg's line");
  std::this_thread::sleep_for(SettleTime);
  shell.Type("\n");
  shell.After(Shell::EndsWithPrompt, "prompt after Enter");
  EXPECT_EQ(shell.LastStatus(), 0);
}

// What the pipe holds when the job stops is on the terminal before the
// shell says it stopped: the job's 2,500 lines, 52 KB, more than the
// terminal takes unread and less than the pipe holds, wait in the pipe
// behind a screen that is not read for a second, as the program goes on to
// stop the job. In the foreground Ctrl+Z stops it (stty noflsh keeps what
// the terminal holds from being dropped with the key); in the background the
// program's read of the terminal, or its change of the terminal's settings.
struct StopCase {
  const char* name;
  const char* then;           // what the program does after its lines
  bool background;            // run with &
  const char* notice;         // the shell's word for the stop
  const char* continue_keys;  // after fg
};

class FilterInAStoppedJobTest : public InAShell<testing::TestWithParam<StopCase>> {};

TEST_P(FilterInAStoppedJobTest, ShowsWhatThePipeHeldBeforeTheShellSaysStopped) {
  const StopCase& c = GetParam();
  Shell shell;
  shell.Type("stty noflsh\n");
  shell.After(Shell::EndsWithPrompt, "prompt after stty");
  const Gate gate;
  shell.Type("sh -c '" + gate.Hold() + "; " + Lines(2500) + "; " + c.then + "' | " + Viewer() +
             (c.background ? " &\n" : "\n"));
  shell.After(Shows("started\n"), "the program's first line");
  gate.Open();
  std::this_thread::sleep_for(seconds(1));
  if (!c.background) {
    shell.Type("\x1a");  // Ctrl+Z
  }
  const std::string shown = shell.After(
      [&](const std::string& s) {
        const std::size_t at = s.find(c.notice);
        return at != std::string::npos && s.find('\n', at) != std::string::npos;
      },
      std::string("notice ") + c.notice);
  const std::size_t notice = shown.find(c.notice);
  const std::size_t last_line = shown.find("line 2499 of the job\n");
  EXPECT_LT(last_line, notice) << "the pipe's last line is not shown before the notice: "
                               << testing::PrintToString(Shell::Tail(shown.substr(0, notice)));
  shell.Type("fg\n");
  shell.After(Shows("view-cp866"), "fg's line");
  std::this_thread::sleep_for(SettleTime);
  shell.Type(c.continue_keys);
  shell.After(Shell::EndsWithPrompt, "prompt after the job");
  EXPECT_EQ(shell.LastStatus(), 0);
  const std::string screen = shell.Screen();
  EXPECT_EQ(screen.find("line 2499 of the job"), screen.rfind("line 2499 of the job"))
      << "shown twice";
}

INSTANTIATE_TEST_SUITE_P(
    Stops, FilterInAStoppedJobTest,
    testing::Values(StopCase{"CtrlZ", "read line", false, "Stopped", "\n"},
                    StopCase{"BackgroundRead", "read line", true, "Stopped", "\n"},
                    StopCase{"BackgroundSettings", "stty \"$(stty -g)\"", true, "Stopped", ""}),
    CaseName());

// Under stty tostop a background job may not write to the terminal: the
// filter's own write stops the job, as any program's does, and fg shows it.
TEST_F(FilterInAStoppedJob, UnderTostopItsWriteStopsTheJob) {
  Shell shell;
  shell.Type("stty tostop\n");
  shell.After(Shell::EndsWithPrompt, "prompt after stty");
  shell.Type("sh -c 'echo written in the background; sleep 1; read line' | " + Viewer() + " &\n");
  const std::string shown = shell.After(Shows("Stopped"), "notice of the stop");
  EXPECT_EQ(shown.find("written in the background\n"), std::string::npos) << shown;
  shell.Type("fg\n");
  shell.After(Shows("written in the background\n"), "the line after fg");
  shell.Type("\n");
  shell.After(Shell::EndsWithPrompt, "prompt after the job");
  EXPECT_EQ(shell.LastStatus(), 0);
  shell.Type("stty -tostop\n");
  shell.After(Shell::EndsWithPrompt, "prompt after stty");
}

// Ctrl+C while the program waits ends the job with 130, and nothing of it
// runs on: the shell prompts only once every process of the job has ended.
TEST_F(FilterInAJob, CtrlCEndsItWith130) {
  Shell shell;
  shell.Type(std::string(ARRAY_REPORT_PROGRAM) + " | " + Viewer() + "\n");
  shell.After(Shows("Максимальный элемент массива"), "whole report");
  std::this_thread::sleep_for(SettleTime);
  shell.Type("\x03");
  shell.After(Shell::EndsWithPrompt, "prompt after Ctrl+C");
  EXPECT_EQ(shell.LastStatus(), 130);
  shell.Type("jobs\n");
  const std::string jobs = shell.After(Shell::EndsWithPrompt, "jobs");
  EXPECT_EQ(jobs.find("[1]"), std::string::npos) << "a job is left: " << jobs;
}

// Ctrl+C with the terminal held by Ctrl+S, 2,000 lines waiting in the pipe:
// the key lets the terminal go on, and everything the program wrote before
// it ended is shown before the prompt.
TEST_F(FilterInAJob, CtrlCShowsWhatThePipeHeld) {
  const TemporaryDirectory directory;
  const std::string written = directory.File("written").string();
  Shell shell;
  shell.Type("stty noflsh\n");
  shell.After(Shell::EndsWithPrompt, "prompt after stty");
  const Gate gate;
  shell.Type("sh -c '" + gate.Hold() + "; " + Lines(2000) + "; : >" + written + "; read line' | " +
             Viewer() + "\n");
  shell.After(Shows("started\n"), "the program's first line");
  shell.Type("\x13");  // Ctrl+S
  gate.Open();
  const auto deadline = std::chrono::steady_clock::now() + seconds(20);
  while (!std::filesystem::exists(written) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_TRUE(std::filesystem::exists(written));
  shell.Type("\x03");
  const std::string shown = shell.After(Shell::EndsWithPrompt, "prompt after Ctrl+C");
  EXPECT_NE(shown.find("line 1999 of the job\n"), std::string::npos)
      << testing::PrintToString(Shell::Tail(shown));
  EXPECT_EQ(shell.LastStatus(), 130);
}

// The terminal is the program's: the filter never reads it. The program
// takes the first line typed; the second, typed with it, is the shell's.
TEST_F(FilterInAJob, NeverReadsTheTerminal) {
  Shell shell;
  shell.Type("sh -c 'echo waiting; read line; echo \"program read $line\"' | " + Viewer() + "\n");
  shell.After(Shows("waiting\n"), "the program's first line");
  std::this_thread::sleep_for(SettleTime);
  shell.Type("first\necho shell-$((6*7))\n");
  const std::string shown = shell.After(
      [](const std::string& s) {
        return s.find("shell-42\n") != std::string::npos && Shell::EndsWithPrompt(s);
      },
      "the shell's answer to the second line");
  EXPECT_NE(shown.find("program read first\n"), std::string::npos) << shown;
  EXPECT_EQ(shell.LastStatus(), 0);
}

// ---------------------------------------------------------------------------
// SIGINT, which Ctrl+C sends the whole job: the filter reads on to the end
// of its input, then ends by it. One found ignored, as a shell without job
// control leaves it for a background job, stays ignored.

struct InterruptCase {
  const char* name;
  bool ignored;
};

class FilterInterruptedTest : public testing::TestWithParam<InterruptCase> {};

TEST_P(FilterInterruptedTest, ReadsOnToTheEnd) {
  SessionOptions options;
  options.input = Channel::Pipe;
  options.interrupts_ignored = GetParam().ignored;
  options.wrapper = {"env", "LC_ALL=C.UTF-8"};
  options.program = ARRAY_REPORT_VIEWER;
  Session session(options);
  session.Type("before\n");
  session.ReadOutputUntil(Shows("before\n"), seconds(20));
  ASSERT_EQ(kill(session.ProcessId(), SIGINT), 0);
  EXPECT_TRUE(session.RunningAfter(milliseconds(300)));
  session.Type("after the signal\n");
  session.CloseInput();
  const std::string screen = session.ReadOutputUntil(Shows("after the signal\n"), seconds(20));
  const RunResult result = session.Wait(seconds(20));
  EXPECT_EQ(screen, "before\nafter the signal\n");
  if (GetParam().ignored) {
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
  } else {
    EXPECT_EQ(result.signal, SIGINT);
  }
}

INSTANTIATE_TEST_SUITE_P(Dispositions, FilterInterruptedTest,
                         testing::Values(InterruptCase{"Taken", false},
                                         InterruptCase{"Ignored", true}),
                         CaseName());

// ---------------------------------------------------------------------------
// Errors: one line, `view-cp866: OPERATION error: REASON`, and status 1.

TEST(FilterError, StandardInputADirectory) {
  SessionOptions options;
  options.input = Channel::Directory;
  options.wrapper = {"env", "LC_ALL=C.UTF-8"};
  options.program = ARRAY_REPORT_VIEWER;
  Session session(options);
  const RunResult result = session.Wait(seconds(20));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "view-cp866: read error: Is a directory\n");
}

// The terminal hangs up, its window closed, while the filter writes to it.
TEST(FilterError, TheTerminalHangsUp) {
  Session session(Piped("yes 'a line of output'"));
  session.ReadOutputUntil(Shows("a line of output\n"), seconds(20));
  session.HangUp();
  const RunResult result = session.Wait(seconds(20));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "view-cp866: write error: Input/output error\n");
}

// --help where its text cannot be written.
TEST(FilterError, HelpOnAFullDevice) {
  RunRequest request;
  request.program = ARRAY_REPORT_VIEWER;
  request.arguments = {"--help"};
  request.output = OutputKind::DevFull;
  const RunResult result = RunProgram(request);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "view-cp866: write error: No space left on device\n");
}

// A sanitizer's start-up sets its own signal handlers before the filter's
// code runs, so that a refusal counted from the start would strike the
// sanitizer's call instead of the filter's.
bool SanitizerMakesTheCallFirst(const std::string& injection) {
  return ARRAY_REPORT_SANITIZED != 0 && injection.rfind("rt_sigaction", 0) == 0;
}

// Each call the filter needs, refused as a filter or a full system refuses
// it (strace injects the failure).
struct RefusedCallCase {
  const char* name;
  std::vector<std::string> injections;  // strace's -e inject= values
  const char* error_line;
};

class FilterRefusedCallTest : public testing::TestWithParam<RefusedCallCase> {};

TEST_P(FilterRefusedCallTest, SaysWhichAndEndsWithStatus1) {
  const RefusedCallCase& c = GetParam();
  for (const std::string& injection : c.injections) {
    if (SanitizerMakesTheCallFirst(injection)) {
      GTEST_SKIP() << "the sanitizer's start-up makes the call first: " << injection;
    }
  }
  const TemporaryDirectory directory;
  std::vector<std::string> options;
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
  Session session(Piped("echo hi; sleep 0.2", Viewer(tracer)));
  const RunResult result = session.Wait(seconds(20));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, std::string(c.error_line) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FilterRefusedCallTest,
    testing::Values(RefusedCallCase{"SignalQuery",
                                    {"rt_sigaction:error=EINVAL:when=1"},
                                    "view-cp866: sigaction error: Invalid argument"},
                    RefusedCallCase{"SignalMask",
                                    {"rt_sigprocmask:error=EINVAL:when=1"},
                                    "view-cp866: sigprocmask error: Invalid argument"},
                    RefusedCallCase{"WaitForInput",
                                    {"ppoll:error=ENOMEM"},
                                    "view-cp866: poll error: Cannot allocate memory"},
                    RefusedCallCase{"Write",
                                    {"write:error=EIO:when=1"},
                                    "view-cp866: write error: Input/output error"},
                    RefusedCallCase{"PollForTheTerminal",
                                    {"write:error=EAGAIN:when=1", "poll:error=ENOMEM"},
                                    "view-cp866: poll error: Cannot allocate memory"}),
    CaseName());

// ---------------------------------------------------------------------------
// Usage: the filter takes no program, and says how to pipe one in.

constexpr char Usage[] = "usage: array-report | view-cp866\n";

struct OptionCase {
  const char* name;
  std::vector<std::string> arguments;
  Channel input;
  int exit_status;
  std::string out;
  bool out_is_beginning;  // of all the output, not all of it
  std::string err;
};

class FilterOptionTest : public testing::TestWithParam<OptionCase> {};

TEST_P(FilterOptionTest, EndsWithTheDocumentedStatusAndOutput) {
  const OptionCase& c = GetParam();
  SessionOptions options;
  options.input = c.input;
  options.output = Channel::File;
  options.wrapper = {"env", "LC_ALL=C.UTF-8"};
  options.program = ARRAY_REPORT_VIEWER;
  options.arguments = c.arguments;
  Session session(options);
  session.CloseInput();
  const RunResult result = session.Wait(seconds(20));
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, c.exit_status);
  if (c.out_is_beginning) {
    EXPECT_EQ(result.out.substr(0, c.out.size()), c.out);
  } else {
    EXPECT_EQ(result.out, c.out);
  }
  EXPECT_EQ(result.err, c.err);
}

const std::string Prefix = "view-cp866: ";
const std::string UsageAfter = std::string("; ") + Usage;

INSTANTIATE_TEST_SUITE_P(
    Arguments, FilterOptionTest,
    testing::Values(OptionCase{"Help", {"--help"}, Channel::Pipe, 0, Usage, true, ""},
                    OptionCase{"Version",
                               {"--version"},
                               Channel::Pipe,
                               0,
                               "view-cp866 (array-report) " ARRAY_REPORT_VERSION "\n",
                               false,
                               ""},
                    OptionCase{"AProgramAsTheOldFormTookIt",
                               {"array-report"},
                               Channel::Pipe,
                               2,
                               "",
                               false,
                               Prefix + "takes no program: array-report" + UsageAfter},
                    OptionCase{"UnknownLongOption",
                               {"--frob"},
                               Channel::Pipe,
                               2,
                               "",
                               false,
                               Prefix + "unknown option: --frob" + UsageAfter},
                    OptionCase{"UnknownShortOption",
                               {"-x"},
                               Channel::Pipe,
                               2,
                               "",
                               false,
                               Prefix + "unknown option: -x" + UsageAfter},
                    OptionCase{"NoPipeButTheTerminal",
                               {},
                               Channel::Terminal,
                               2,
                               "",
                               false,
                               Prefix + "standard input is a terminal" + UsageAfter}),
    CaseName());

// ---------------------------------------------------------------------------
// The `run` target's script where there is no terminal at all (cron, an
// IDE's run button, ssh without -t): the program's input is as it was
// given, its output passes through the filter as it is, and the run ends
// with the program's status, not the filter's.

struct RunCase {
  const char* name;
  ChildInput input;
  int exit_status;
  const char* last_line;
};

class TheRunTargetTest : public testing::TestWithParam<RunCase> {};

TEST_P(TheRunTargetTest, WithoutATerminalEndsWithTheProgramsStatus) {
  RunRequest request;
  request.wrapper = {"bash", ARRAY_REPORT_RUN_SCRIPT, ARRAY_REPORT_VIEWER};
  request.without_terminal = true;
  request.input = GetParam().input;
  const RunResult result = RunProgram(request);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, GetParam().exit_status);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(IsWholeReport(result.out.substr(0, result.out.rfind(GetParam().last_line))));
  EXPECT_NE(result.out.find(GetParam().last_line), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Inputs, TheRunTargetTest,
                         testing::Values(RunCase{"AtItsEnd", ChildInput::Null, 0, ""},
                                         RunCase{"ADirectory", ChildInput::Directory, 1,
                                                 "array-report: read error: Is a directory\n"}),
                         CaseName());

}  // namespace
