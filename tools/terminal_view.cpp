// SPDX-License-Identifier: MIT

#include "tools/terminal_view.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

const auto NoConverter = reinterpret_cast<iconv_t>(-1);  // NOLINT: iconv's own error value

}  // namespace

TerminalView::TerminalView(const char* charset) : converter_(iconv_open(charset, "CP866")) {
  // A throw from the constructor means the destructor never runs, so iconv_close is not handed the
  // error value.
  if (converter_ == NoConverter) {
    throw std::system_error(errno, std::generic_category(), charset);
  }
}

TerminalView::~TerminalView() { iconv_close(converter_); }

std::string TerminalView::Convert(std::string_view chunk) {
  std::string converted;
  char* in = const_cast<char*>(chunk.data());  // NOLINT: iconv's input is not const
  std::size_t in_left = chunk.size();
  char buffer[4096];
  // A full buffer ends iconv early with E2BIG; in and in_left have already moved on, so the next
  // pass converts the rest into the emptied buffer.
  while (in_left > 0) {
    char* out = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t result = iconv(converter_, &in, &in_left, &out, &out_left);
    // What was converted before a failure goes in first, so the question mark lands in its
    // character's place.
    converted.append(buffer, static_cast<std::size_t>(out - buffer));
    if (result == static_cast<std::size_t>(-1) && errno == EILSEQ) {
      converted += '?';  // no such character in the terminal's set
      // iconv stops at the byte it cannot convert; without this step the loop would meet it
      // forever.
      ++in;
      --in_left;
    }
  }
  return converted;
}

const char* DisplayCharset(const char* locale, const char* codeset) {
  // Null, setlocale's failure result, is tested before strcmp may read it.
  if (locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0) {
    return "UTF-8";
  }
  return codeset;
}

bool IsCodePage866(std::string_view charset) {
  std::string name(charset);
  // Taking unsigned char keeps bytes above 0x7F from reaching toupper as negative values; "ibm866"
  // matches too.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name == "IBM866" || name == "CP866";
}
