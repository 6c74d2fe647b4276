// SPDX-License-Identifier: MIT

// libFuzzer target for TerminalView, the conversion view-cp866 makes: the
// program's code page 866 output, in the chunks it comes in, shown in the
// terminal's character set. Every input is converted into each character set
// below and checked against an oracle that shares nothing with iconv(3): the
// tables written out here.
//
// An input is a run of chunks, each one length byte N and then N bytes of
// text (fewer where the input ends); N = 255 makes the rest of the input one
// chunk, so that a chunk can be longer than the view's 4096-byte buffer.
// The text is the chunks joined.
//
// Checked for each set, and abort() with a line that says what differs:
// - the chunks converted one after another by one view give the same bytes
//   as the whole text converted at once;
// - each byte comes out as its character (from the code page 866 table) in
//   that set, wherever the set has it;
// - a byte whose character the set lacks comes out as a question mark, the
//   replacement that the manual page names, and only such a byte does.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/terminal_view.hpp"

namespace {

using UpperHalf = std::array<char32_t, 128>;  // bytes 0x80 to 0xFF; 0 for none

// Code page 866: the Russian letters, box drawing, Ukrainian and Belarusian
// letters and a few signs.
constexpr UpperHalf Cp866 = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0x80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 0x90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // 0xA0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // 0xE0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  //
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  //
};

constexpr UpperHalf Koi8R = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524,  // 0x80
    0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,  //
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,  // 0x90
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,  //
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556,  // 0xA0
    0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,  //
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565,  // 0xB0
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,  //
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,  // 0xC0
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,  //
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,  // 0xD0
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,  //
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,  // 0xE0
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,  //
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,  // 0xF0
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,  //
};

// KOI8-R with the Ukrainian letters in eight of its box-drawing places.
constexpr UpperHalf Koi8U = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524,  // 0x80
    0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,  //
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,  // 0x90
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,  //
    0x2550, 0x2551, 0x2552, 0x0451, 0x0454, 0x2554, 0x0456, 0x0457,  // 0xA0
    0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x0491, 0x255D, 0x255E,  //
    0x255F, 0x2560, 0x2561, 0x0401, 0x0404, 0x2563, 0x0406, 0x0407,  // 0xB0
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x0490, 0x256C, 0x00A9,  //
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,  // 0xC0
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,  //
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,  // 0xD0
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,  //
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,  // 0xE0
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,  //
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,  // 0xF0
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,  //
};

// Windows-1251, the program's own texts' set: no box drawing; 0x98 is no
// character.
constexpr UpperHalf Cp1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  //
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  //
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  //
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  //
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  //
};

// ISO 8859-5: the C1 controls, then the Cyrillic block nearly as Unicode
// orders it.
constexpr UpperHalf Iso8859_5 = {
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087,  // 0x80
    0x0088, 0x0089, 0x008A, 0x008B, 0x008C, 0x008D, 0x008E, 0x008F,  //
    0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097,  // 0x90
    0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F,  //
    0x00A0, 0x0401, 0x0402, 0x0403, 0x0404, 0x0405, 0x0406, 0x0407,  // 0xA0
    0x0408, 0x0409, 0x040A, 0x040B, 0x040C, 0x00AD, 0x040E, 0x040F,  //
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0xB0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 0xC0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // 0xD0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // 0xE0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  //
    0x2116, 0x0451, 0x0452, 0x0453, 0x0454, 0x0455, 0x0456, 0x0457,  // 0xF0
    0x0458, 0x0459, 0x045A, 0x045B, 0x045C, 0x00A7, 0x045E, 0x045F,  //
};

// ISO 8859-1: the first 256 code points, one byte each.
constexpr UpperHalf Latin1 = [] {
  UpperHalf upper{};
  for (std::size_t i = 0; i < upper.size(); ++i) {
    upper[i] = static_cast<char32_t>(0x80 + i);
  }
  return upper;
}();

// ASCII: nothing above 0x7F.
constexpr UpperHalf NoUpperHalf{};

std::string Utf8(char32_t c) {
  std::string bytes;
  if (c < 0x80) {
    bytes += static_cast<char>(c);
  } else if (c < 0x800) {
    bytes += static_cast<char>(0xC0 | (c >> 6));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes += static_cast<char>(0xE0 | (c >> 12));
    bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (c & 0x3F));
  }
  return bytes;
}

// A character in a set of one byte per character whose lower half is ASCII.
std::optional<std::string> SingleByte(const UpperHalf& upper, char32_t c) {
  if (c < 0x80) {
    return std::string(1, static_cast<char>(c));
  }
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (upper[i] == c) {
      return std::string(1, static_cast<char>(0x80 + i));
    }
  }
  return std::nullopt;
}

// A character set a terminal's locale can name (nl_langinfo(CODESET)'s own
// spelling), and how it writes a character, if it has it.
struct CharacterSet {
  const char* name;
  const UpperHalf* upper;  // none for UTF-8
};

constexpr std::array<CharacterSet, 7> Sets = {{
    {"UTF-8", nullptr},
    {"KOI8-R", &Koi8R},
    {"KOI8-U", &Koi8U},
    {"CP1251", &Cp1251},
    {"ISO-8859-5", &Iso8859_5},
    {"ISO-8859-1", &Latin1},
    {"ANSI_X3.4-1968", &NoUpperHalf},
}};

std::optional<std::string> Encode(const CharacterSet& set, char32_t c) {
  if (set.upper == nullptr) {
    return Utf8(c);
  }
  return SingleByte(*set.upper, c);
}

char32_t Cp866Character(unsigned char byte) { return byte < 0x80 ? byte : Cp866[byte - 0x80]; }

// What a byte must come out as in each set: its character, or the
// replacement where the set lacks it.
struct ExpectedByte {
  std::string shown;
  bool replaced;
};

using ExpectedTable = std::array<ExpectedByte, 256>;

std::vector<ExpectedTable> MakeExpected() {
  std::vector<ExpectedTable> tables(Sets.size());
  for (std::size_t set = 0; set < Sets.size(); ++set) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      const auto encoded = Encode(Sets[set], Cp866Character(static_cast<unsigned char>(byte)));
      tables[set][byte] = encoded ? ExpectedByte{*encoded, false} : ExpectedByte{"?", true};
    }
  }
  return tables;
}

std::string Hex(std::string_view bytes) {
  std::string hex;
  for (const char c : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(c));
    hex += hex.empty() ? "" : " ";
    hex += digits;
  }
  return hex.empty() ? "nothing" : hex;
}

[[noreturn]] void Fail(const char* set, const std::string& what) {
  std::fprintf(stderr, "terminal_view_fuzz: %s: %s\n", set, what.c_str());
  std::abort();
}

// The chunks an input stands for.
std::vector<std::string_view> Chunks(std::string_view input) {
  std::vector<std::string_view> chunks;
  while (!input.empty()) {
    const auto length = static_cast<unsigned char>(input.front());
    input.remove_prefix(1);
    const std::size_t taken =
        length == 255 ? input.size() : std::min<std::size_t>(length, input.size());
    chunks.push_back(input.substr(0, taken));
    input.remove_prefix(taken);
  }
  return chunks;
}

// Walks the text and the output side by side and names the first byte that
// came out other than the oracle says, as one of the three faults.
void CheckEachByte(const CharacterSet& set, const ExpectedTable& expected, std::string_view text,
                   std::string_view output) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const ExpectedByte& want = expected[byte];
    const std::string_view got = output.substr(at, want.shown.size());
    if (got != want.shown) {
      char where[96];
      std::snprintf(where, sizeof where, "byte %zu of the text, 0x%02X (U+%04X): ", i, byte,
                    static_cast<unsigned>(Cp866Character(byte)));
      std::string fault;
      if (want.replaced) {
        fault = "has no character in the set, yet did not come out as the replacement";
      } else if (got == "?") {
        fault = "came out as the replacement, though the set has its character";
      } else {
        fault = "came out as another character";
      }
      Fail(set.name, where + fault + "; expected " + Hex(want.shown) + ", output from there " +
                         Hex(output.substr(at, 8)));
    }
    at += want.shown.size();
  }
  if (at != output.size()) {
    Fail(set.name, "output goes on past the text: " + Hex(output.substr(at, 8)));
  }
}

struct Views {
  std::unique_ptr<TerminalView> chunked;
  std::unique_ptr<TerminalView> whole;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The viewer keeps one view for all the program's output: so do these,
  // across inputs.
  static const std::vector<ExpectedTable> expected = MakeExpected();
  static std::vector<Views> views = [] {
    std::vector<Views> made;
    for (const CharacterSet& set : Sets) {
      made.push_back(
          {std::make_unique<TerminalView>(set.name), std::make_unique<TerminalView>(set.name)});
    }
    return made;
  }();

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> chunks = Chunks(input);
  std::string text;
  for (const std::string_view chunk : chunks) {
    text += chunk;
  }
  for (std::size_t set = 0; set < Sets.size(); ++set) {
    std::string chunked;
    for (const std::string_view chunk : chunks) {
      chunked += views[set].chunked->Convert(chunk);
    }
    const std::string whole = views[set].whole->Convert(text);
    if (chunked != whole) {
      const auto first = std::mismatch(chunked.begin(), chunked.end(), whole.begin(), whole.end());
      const auto at = static_cast<std::size_t>(first.first - chunked.begin());
      Fail(Sets[set].name, "the text in " + std::to_string(chunks.size()) +
                               " chunks came out other than in one from output byte " +
                               std::to_string(at) + ": " + Hex(chunked.substr(at, 8)) +
                               " against " + Hex(whole.substr(at, 8)));
    }
    CheckEachByte(Sets[set], expected[set], text, whole);
  }
  return 0;
}
