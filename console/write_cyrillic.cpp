#include "console/write_cyrillic.hpp"

#include <cstdio>

#include "console/console.hpp"

void WriteCyrillic(const char* text) {
  for (const char* cursor = text; *cursor != '\0'; ++cursor) {
    const unsigned char converted = ToCodePage866(static_cast<unsigned char>(*cursor));
    if (std::putc(converted, stdout) == EOF) {
      FailConsole(WriteError);
    }
    FlushOutput();
  }
}
