// SPDX-License-Identifier: MIT

#include "console/write_cyrillic.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/messages.hpp"
#include "support/reference_encoding.hpp"
#include "support/stdout_capture.hpp"

namespace {

std::string Byte(int value) { return std::string(1, static_cast<char>(value)); }

std::string WrittenBy(const char* text) {
  StdoutCapture capture;
  WriteCyrillic(text);
  return capture.Finish();
}

// The rule, range by range, checked on every byte of every range: only the
// letters move, each block to where code page 866 holds them (the system's
// own converter says where that is); Ё (0xA8) and ё (0xB8) stay where they are.
TEST(CodePage866Conversion, MovesOnlyTheLettersEachBlockToItsPlace) {
  struct Range {
    const char* what;
    int first;
    int last;
    int first_converted;
    bool letters;
  };
  const Range rule[] = {
      {"everything below the letters", 0x01, 0xBF, 0x01, false},
      {"А..Я", 0xC0, 0xDF, 0x80, true},
      {"а..п", 0xE0, 0xEF, 0xA0, true},
      {"р..я", 0xF0, 0xFF, 0xE0, true},
  };
  for (const auto& [what, first, last, first_converted, letters] : rule) {
    for (int byte = first; byte <= last; ++byte) {
      SCOPED_TRACE(testing::Message() << what << ": byte 0x" << std::hex << byte);
      const int converted = first_converted + (byte - first);
      EXPECT_EQ(ToCodePage866(static_cast<unsigned char>(byte)), converted);
      if (letters) {
        EXPECT_EQ(ReferenceRecode(Byte(byte), Windows1251CodePage, Dos866CodePage),
                  Byte(converted));
      }
    }
  }
}

TEST(WriteCyrillic, WritesEachByteConvertedAndNothingElse) {
  EXPECT_EQ(WrittenBy("\xC0\xDF\xE0\xEF\xF0\xFF\xA8\xB8 :-09az"),
            "\x80\x9F\xA0\xAF\xE0\xEF\xA8\xB8 :-09az");
}

TEST(WriteCyrillic, StopsAtTheFirstNullByte) {
  const char text[] = "\xC0\xC1\0\xC2\xC3";
  EXPECT_EQ(WrittenBy(text), "\x80\x81");
  EXPECT_EQ(WrittenBy(""), "");
}

TEST(WriteCyrillic, EveryByteHasReachedTheOutputWhenItReturns) {
  // Peek reads the capture file, not what waits in the console's buffer.
  StdoutCapture capture;
  WriteCyrillic(HeaderText);
  EXPECT_EQ(capture.Peek().size(), 36U);  // "Элементы массива из случайных чисел:"
  capture.Finish();
}

TEST(RussianTexts, ReachTheConsoleAsTheirCodePage866Spelling) {
  struct Case {
    const char* text;
    std::size_t bytes;  // before the null byte
    const char* utf8;
  };
  const Case cases[] = {
      {HeaderText, 36, "Элементы массива из случайных чисел:"},
      {MaximumLabel, 30, "Максимальный элемент массива: "},
      {PositionLabel, 14, " его индекс - "},
      {SeveralMaximaText, 72,
       "генератор случайных чисел дал несколько максимальных элементов в массиве"},
  };
  for (const auto& [text, bytes, utf8] : cases) {
    SCOPED_TRACE(utf8);
    EXPECT_EQ(std::strlen(text), bytes);
    const std::string written = WrittenBy(text);
    EXPECT_EQ(written, Cp866(utf8));
    // One byte out for each byte in: the letters change, nothing is added.
    EXPECT_EQ(written.size(), bytes);
  }
}

}  // namespace
