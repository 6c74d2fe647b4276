// SPDX-License-Identifier: MIT

// The conversion that view-cp866 makes from code page 866 to the terminal's
// character set, and that set as the locale names it.

#include "tools/terminal_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/case_name.hpp"
#include "support/files.hpp"
#include "support/process_runner.hpp"
#include "support/reference_encoding.hpp"
#include "support/session.hpp"

namespace {

using case_name::PrintTo;

using std::chrono::milliseconds;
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

// The system's Russian locale source and its character map of code page 866
// (Debian's locales package).
constexpr char RussianLocaleSource[] = "/usr/share/i18n/locales/ru_RU";
constexpr char CodePage866Map[] = "/usr/share/i18n/charmaps/IBM866.gz";

// Makes, in the directory $2 (for LOCPATH), the locales ru_RU.IBM866 and
// ru_RU.CP866 from the character map $1, whose set each names its own way:
// IBM866 as the C library calls it, CP866 as other systems' locales do; and
// ru_RU.NOSUCHSET, whose set has a name that iconv(3) does not know.
constexpr char MakeCodePage866Locales[] = R"(set -e
for name in IBM866 CP866 NOSUCHSET; do
  gzip -dc "$1" | sed "s/^<code_set_name> IBM866\$/<code_set_name> $name/" >"$2/$name.map"
  localedef -i ru_RU -f "$2/$name.map" "$2/ru_RU.$name"
done
)";

// The locales that MakeCodePage866Locales makes, in a directory of the
// test's own; an empty path where they cannot be made here.
class CodePage866Locales {
 public:
  CodePage866Locales() {
    if (!std::filesystem::exists(RussianLocaleSource) || !std::filesystem::exists(CodePage866Map)) {
      return;
    }
    RunRequest make;
    make.program = "/bin/sh";
    make.arguments = {"-c", MakeCodePage866Locales, "sh", CodePage866Map,
                      directory_.Path().string()};
    made_ = RunProgram(make).exit_status == 0;
  }

  [[nodiscard]] std::string Path() const { return made_ ? directory_.Path().string() : ""; }

 private:
  TemporaryDirectory directory_;
  bool made_ = false;
};

constexpr char CannotMakeThem[] =
    "no ru_RU locale source and IBM866 map to make a locale of code page 866 from, or localedef "
    "cannot make it (Debian's locales package)";

// `program | view-cp866` under /bin/sh on a pseudo-terminal, in `locale`.
SessionOptions PipedInLocale(const std::string& program, const std::string& locales,
                             const std::string& locale) {
  SessionOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", program + " | env LOCPATH='" + locales + "' " + locale + " '" +
                                 ARRAY_REPORT_VIEWER + "'"};
  return options;
}

// On a terminal that is code page 866 already, whichever name its locale
// gives the set, the filter converts nothing: every byte arrives as written.
TEST(TerminalView, KnowsCodePage866ByEitherName) {
  const CodePage866Locales locales;
  if (locales.Path().empty()) {
    GTEST_SKIP() << CannotMakeThem;
  }
  const TemporaryDirectory directory;
  const std::string every_byte = Bytes(0x00, 0xFF);
  std::ofstream(directory.File("bytes"), std::ios::binary) << every_byte;
  for (const char* charset : {"IBM866", "CP866"}) {
    SCOPED_TRACE(charset);
    const std::string locale = std::string("LC_ALL=ru_RU.") + charset;
    RunRequest ask;
    ask.program = "env";
    ask.arguments = {"LOCPATH=" + locales.Path(), locale, "locale", "charmap"};
    ASSERT_EQ(RunProgram(ask).out, std::string(charset) + "\n") << "the locale names its set so";
    Session session(
        PipedInLocale("cat '" + directory.File("bytes").string() + "'", locales.Path(), locale));
    const std::string screen = session.ReadOutputUntil(
        [&](const std::string& out) { return out.size() >= every_byte.size(); }, seconds(20));
    const RunResult result = session.Wait();
    EXPECT_EQ(screen, every_byte) << "bytes changed on their way";
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
  }
}

// A locale whose character set iconv(3) cannot convert to: one line, and
// status 1, before anything is shown.
TEST(TerminalView, ALocaleWhoseSetCannotBeConvertedTo) {
  const CodePage866Locales locales;
  if (locales.Path().empty()) {
    GTEST_SKIP() << CannotMakeThem;
  }
  Session session(PipedInLocale("echo hi", locales.Path(), "LC_ALL=ru_RU.NOSUCHSET"));
  const RunResult result = session.Wait();
  EXPECT_EQ(session.ReadOutputUntil([](const std::string&) { return false; }, milliseconds(200)),
            "");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "view-cp866: iconv_open error: Invalid argument\n");
}

}  // namespace
