// SPDX-License-Identifier: MIT

#include "support/reference_encoding.hpp"

#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#ifdef _WIN32

namespace {

// Measures first with a null buffer, then converts into a string of exactly that size.
// MB_ERR_INVALID_CHARS makes malformed input fail instead of being silently replaced.
std::wstring ToWide(std::string_view text, int code_page) {
  const int size = MultiByteToWideChar(static_cast<UINT>(code_page), MB_ERR_INVALID_CHARS,
                                       text.data(), static_cast<int>(text.size()), nullptr, 0);
  // The call returns 0 for empty text as well as on failure, so 0 is an error only when there was
  // something to convert.
  if (size <= 0 && !text.empty()) {
    throw std::runtime_error("MultiByteToWideChar failed");
  }
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(static_cast<UINT>(code_page), MB_ERR_INVALID_CHARS, text.data(),
                      static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string FromWide(const std::wstring& wide, int code_page) {
  BOOL lossy = FALSE;
  const int size = WideCharToMultiByte(static_cast<UINT>(code_page), 0, wide.data(),
                                       static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(static_cast<UINT>(code_page), 0, wide.data(), static_cast<int>(wide.size()),
                      text.data(), size, nullptr, &lossy);
  // Set when a character had to be replaced by the code page's default one. Such a text would be a
  // false reference, so it is refused.
  if (lossy != FALSE) {
    throw std::runtime_error("text has no representation in the target code page");
  }
  return text;
}

}  // namespace

std::string ReferenceRecode(std::string_view text, int from_code_page, int to_code_page) {
  return FromWide(ToWide(text, from_code_page), to_code_page);
}

#else

namespace {

const char* IconvName(int code_page) {
  switch (code_page) {
    case Utf8CodePage:
      return "UTF-8";
    case Windows1251CodePage:
      return "CP1251";
    case Dos866CodePage:
      return "CP866";
    default:
      throw std::invalid_argument("unknown code page");
  }
}

}  // namespace

std::string ReferenceRecode(std::string_view text, int from_code_page, int to_code_page) {
  // iconv_open takes the target encoding first, then the source.
  iconv_t converter = iconv_open(IconvName(to_code_page), IconvName(from_code_page));
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error("iconv_open failed");
  }
  std::string input(text);
  // Room for a single iconv call: a byte of either Cyrillic page becomes at most three in UTF-8.
  // Six CP866 letters get 40 bytes and need 12.
  std::vector<char> output(input.size() * 4 + 16);
  char* in = input.data();
  std::size_t in_left = input.size();
  char* out = output.data();
  std::size_t out_left = output.size();
  const std::size_t result = iconv(converter, &in, &in_left, &out, &out_left);
  iconv_close(converter);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) {
    throw std::runtime_error("iconv could not convert the text");
  }
  // iconv counts out_left down as it writes, so the difference is the length of the result.
  return {output.data(), output.size() - out_left};
}

#endif
