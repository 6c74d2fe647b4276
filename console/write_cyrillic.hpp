// SPDX-License-Identifier: MIT

#pragma once

// Russian texts are kept in Windows-1251; the console shows code page 866.
// Only the 64 letters А..я move; everything else, Ё (0xA8) and ё (0xB8)
// included, is written unchanged.
constexpr unsigned char ToCodePage866(unsigned char byte) {
  if (byte >= 0xC0 && byte <= 0xDF) {  // А..Я
    return static_cast<unsigned char>(byte - 0x40);
  }
  if (byte >= 0xE0 && byte <= 0xEF) {  // а..п
    return static_cast<unsigned char>(byte - 0x40);
  }
  if (byte >= 0xF0) {  // р..я
    return static_cast<unsigned char>(byte - 0x10);
  }
  return byte;
}

// Writes a null-terminated Windows-1251 text to standard output in code page
// 866, each byte converted, written and flushed on its own, so that every
// character appears the moment it is converted. Adds nothing after the text.
void WriteCyrillic(const char* text);
