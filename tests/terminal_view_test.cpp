// SPDX-License-Identifier: MIT

// view-cp866, which shows the program's code page 866 on a terminal of
// another character set: the conversion, and the program run through it.

#include "tools/terminal_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/case_name.hpp"
#include "support/files.hpp"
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

std::string Repeated(std::string_view text, std::size_t times) {
  std::string repeated;
  for (std::size_t i = 0; i < times; ++i) {
    repeated += text;
  }
  return repeated;
}

struct LongChunkCase {
  const char* name;
  const char* charset;
  std::string chunk;
  std::string shown;
};

class LongChunkTest : public testing::TestWithParam<LongChunkCase> {};

// A chunk whose conversion fills the view's 4096-byte buffer more than once
// comes out whole: characters of two bytes that end at the buffer's edge, of
// three that do not, and bytes the set lacks just past a full buffer and
// just short of one.
TEST_P(LongChunkTest, ComesOutWholePastTheViewsBuffer) {
  const LongChunkCase& c = GetParam();
  TerminalView view(c.charset);
  EXPECT_EQ(view.Convert(c.chunk), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, LongChunkTest,
    testing::Values(LongChunkCase{"TwoByteLetters", "UTF-8", std::string(3000, '\x80'),
                                  Repeated("А", 3000)},
                    LongChunkCase{"ThreeByteBoxDrawing", "UTF-8", std::string(2000, '\xC4'),
                                  Repeated("─", 2000)},
                    LongChunkCase{"LettersAsciiLacksAtTheEdge", "ASCII",
                                  Repeated("a", 4096) + "\x80" + Repeated("b", 4095) + "\x81" + "c",
                                  Repeated("a", 4096) + "?" + Repeated("b", 4095) + "?" + "c"}),
    CaseName());

TEST(TerminalView, RefusesACharacterSetTheSystemCannotConvertTo) {
  try {
    TerminalView view("NO-SUCH-SET");
    FAIL() << "a view into NO-SUCH-SET was made";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::invalid_argument);
    EXPECT_NE(std::string(error.what()).find("NO-SUCH-SET"), std::string::npos) << error.what();
  }
}

struct DisplayCharsetCase {
  const char* name;
  const char* locale;  // as setlocale(LC_CTYPE, "") names it; null where it failed
  const char* codeset;
  std::string shown_in;
};

class DisplayCharsetTest : public testing::TestWithParam<DisplayCharsetCase> {};

TEST_P(DisplayCharsetTest, IsUtf8ForALocaleWithoutCyrillicElseTheLocalesOwn) {
  const DisplayCharsetCase& c = GetParam();
  EXPECT_EQ(DisplayCharset(c.locale, c.codeset), c.shown_in);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, DisplayCharsetTest,
    testing::Values(DisplayCharsetCase{"NotInstalled", nullptr, "ANSI_X3.4-1968", "UTF-8"},
                    DisplayCharsetCase{"C", "C", "ANSI_X3.4-1968", "UTF-8"},
                    DisplayCharsetCase{"Posix", "POSIX", "ANSI_X3.4-1968", "UTF-8"},
                    DisplayCharsetCase{"CUtf8", "C.UTF-8", "UTF-8", "UTF-8"},
                    DisplayCharsetCase{"RussianKoi8", "ru_RU.KOI8-R", "KOI8-R", "KOI8-R"},
                    DisplayCharsetCase{"RussianCp866", "ru_RU.CP866", "IBM866", "IBM866"},
                    DisplayCharsetCase{"LatinOne", "en_US.ISO-8859-1", "ISO-8859-1", "ISO-8859-1"}),
    CaseName());

TEST(TerminalView, ShowsALetterTheTerminalLacksAsAQuestionMark) {
  TerminalView view("ASCII");
  EXPECT_EQ(view.Convert("\x8C\xa0\xaa"
                         "49"),
            "???49");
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

// The viewer run with `arguments` in a UTF-8 locale (and `path` as PATH if
// not empty), its output on a terminal or in a file: what it wrote there and
// how it ended. Every program it runs here writes one line.
RunResult RunViewer(Channel output, const std::vector<std::string>& arguments,
                    bool interrupts_ignored = false, const std::string& path = "") {
  SessionOptions options;
  options.output = output;
  options.interrupts_ignored = interrupts_ignored;
  options.wrapper = {"env", "LC_ALL=C.UTF-8"};
  if (!path.empty()) {
    options.wrapper.push_back("PATH=" + path);
  }
  options.program = ARRAY_REPORT_VIEWER;
  options.arguments = arguments;
  Session session(options);
  session.ReadOutputUntil(
      [](const std::string& out) { return out.find('\n') != std::string::npos; }, seconds(20));
  return session.Wait();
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

// The system's Russian locale source and its character map of code page 866
// (Debian's locales package).
constexpr char RussianLocaleSource[] = "/usr/share/i18n/locales/ru_RU";
constexpr char CodePage866Map[] = "/usr/share/i18n/charmaps/IBM866.gz";

// Makes, in the directory $2 (for LOCPATH), the locales ru_RU.IBM866 and
// ru_RU.CP866 from the character map $1, whose set each names its own way:
// IBM866 as the C library calls it, CP866 as other systems' locales do.
constexpr char MakeCodePage866Locales[] = R"(set -e
for name in IBM866 CP866; do
  gzip -dc "$1" | sed "s/^<code_set_name> IBM866\$/<code_set_name> $name/" >"$2/$name.map"
  localedef -i ru_RU -f "$2/$name.map" "$2/ru_RU.$name"
done
)";

constexpr char OnTheTerminalItself[] = "standard output: the terminal itself\n";

// On a terminal that is code page 866 already, whichever name its locale
// gives the set, the viewer runs the program as it is: its output is the
// terminal itself, and every byte it writes arrives as written.
TEST(TerminalView, KnowsCodePage866ByEitherName) {
  if (!std::filesystem::exists(RussianLocaleSource) || !std::filesystem::exists(CodePage866Map)) {
    GTEST_SKIP() << "no " << RussianLocaleSource << " or " << CodePage866Map
                 << " to make a locale of code page 866 from (Debian's locales package)";
  }
  const TemporaryDirectory directory;
  const std::string locales = directory.Path().string();
  RunRequest make;
  make.program = "/bin/sh";
  make.arguments = {"-c", MakeCodePage866Locales, "sh", CodePage866Map, locales};
  const RunResult made = RunProgram(make);
  ASSERT_EQ(made.exit_status, 0) << made.err;
  const std::string every_byte = Bytes(0x00, 0xFF);
  std::ofstream(directory.File("bytes"), std::ios::binary) << every_byte;
  const std::filesystem::path program = directory.File("program");
  std::ofstream(program) << "#!/bin/sh\n"
                            "cat \"$(dirname \"$0\")/bytes\" || exit\n"
                            "if [ -t 1 ]; then echo 'standard output: the terminal itself'; "
                            "else echo 'standard output: not the terminal'; fi\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  for (const char* charset : {"IBM866", "CP866"}) {
    SCOPED_TRACE(charset);
    const std::string locale = std::string("LC_ALL=ru_RU.") + charset;
    RunRequest ask;
    ask.program = "env";
    ask.arguments = {"LOCPATH=" + locales, locale, "locale", "charmap"};
    ASSERT_EQ(RunProgram(ask).out, std::string(charset) + "\n") << "the locale names its set so";
    SessionOptions options;
    options.wrapper = {"env", "LOCPATH=" + locales, locale, ARRAY_REPORT_VIEWER};
    options.program = program.string();
    Session session(options);
    const std::string screen = session.ReadOutputUntil(
        [](const std::string& out) {
          return out.find("standard output: ", 0x100) != std::string::npos && out.back() == '\n';
        },
        seconds(20));
    const RunResult result = session.Wait();
    ASSERT_GE(screen.size(), every_byte.size())
        << "not every byte reached the terminal: " << testing::PrintToString(screen);
    EXPECT_EQ(screen.substr(0, every_byte.size()), every_byte) << "bytes changed on their way";
    EXPECT_EQ(screen.substr(every_byte.size()), OnTheTerminalItself);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
