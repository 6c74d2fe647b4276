// SPDX-License-Identifier: MIT

#include "console/write_cyrillic.hpp"

#include "console/console.hpp"

void WriteCyrillic(const char* text) {
  for (const char* cursor = text; *cursor != '\0'; ++cursor) {
    // For example, 0xCF (П) goes out as 0x8F, and 0xF0 (р) as 0xE0.
    WriteByteOnItsOwn(ToCodePage866(static_cast<unsigned char>(*cursor)));
  }
}
