// SPDX-License-Identifier: MIT

#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

// Turns code page 866 text into a terminal's character set, chunk by chunk as
// it comes: each code page 866 byte is a whole character, so no chunk ever
// ends inside one.
class TerminalView {
 public:
  // Throws std::system_error when the C library cannot convert to `charset`.
  explicit TerminalView(const char* charset);
  ~TerminalView();
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  // The chunk in the terminal's character set; a character it lacks shows as
  // a question mark.
  std::string Convert(std::string_view chunk);

 private:
  iconv_t converter_;
};

// The character set to show text in, for the locale that setlocale(LC_CTYPE,
// "") named and the set nl_langinfo(CODESET) gives for it. The C or POSIX
// locale, which has no Cyrillic at all, is almost always a UTF-8 terminal
// whose locale was never set (over ssh, in a container): UTF-8 there. Any
// other locale's own set.
const char* DisplayCharset(const char* locale, const char* codeset);

// Whether a character set, as nl_langinfo(CODESET) names it, is code page 866.
bool IsCodePage866(std::string_view charset);
