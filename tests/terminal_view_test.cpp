// SPDX-License-Identifier: MIT

// view-cp866, which shows the program's code page 866 on a terminal of
// another character set: the conversion, and the program run through it.

#include "tools/terminal_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "support/case_name.hpp"
#include "support/process_runner.hpp"
#include "support/reference_encoding.hpp"
#include "support/report_check.hpp"
#include "support/session.hpp"

namespace {

using case_name::PrintTo;

using std::chrono::seconds;

std::string Bytes(int from, int to) {
  std::string bytes;
  for (int byte = from; byte <= to; ++byte) {
    bytes += static_cast<char>(byte);
  }
  return bytes;
}

TEST(TerminalView, TurnsAllSixtyFourLettersIntoUtf8) {
  TerminalView view("UTF-8");
  EXPECT_EQ(view.Convert(Bytes(0x80, 0xAF) + Bytes(0xE0, 0xEF)),
            "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя");
}

TEST(TerminalView, PassesAsciiWithCarriageReturnsAndLineFeedsThrough) {
  TerminalView view("UTF-8");
  const std::string ascii = Bytes(0x01, 0x7F);
  EXPECT_EQ(view.Convert(ascii), ascii);
  EXPECT_EQ(view.Convert("Massiv[1]=7\r\n"), "Massiv[1]=7\r\n");
}

TEST(TerminalView, ShowsALetterTheTerminalLacksAsAQuestionMark) {
  TerminalView view("ASCII");
  EXPECT_EQ(view.Convert("\x8C\xa0\xaa"
                         "49"),
            "???49");
}

TEST(TerminalView, KnowsCodePage866ByEitherName) {
  EXPECT_TRUE(IsCodePage866("IBM866"));
  EXPECT_TRUE(IsCodePage866("cp866"));
  EXPECT_FALSE(IsCodePage866("UTF-8"));
  EXPECT_FALSE(IsCodePage866("KOI8-R"));
}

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

}  // namespace
