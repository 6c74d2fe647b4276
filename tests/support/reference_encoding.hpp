// SPDX-License-Identifier: MIT

#pragma once

#include <string>
#include <string_view>

// Code pages named by their Windows numbers.
inline constexpr int Utf8CodePage = 65001;
inline constexpr int Windows1251CodePage = 1251;
inline constexpr int Dos866CodePage = 866;

// Converts text with the system's own converter (iconv(3), or the Win32 code
// page API on Windows): an oracle that shares no code with the program.
std::string ReferenceRecode(std::string_view text, int from_code_page, int to_code_page);

// The Russian text as the console must receive it.
inline std::string Cp866(std::string_view utf8_text) {
  return ReferenceRecode(utf8_text, Utf8CodePage, Dos866CodePage);
}
