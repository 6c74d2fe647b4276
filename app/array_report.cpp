// SPDX-License-Identifier: MIT

#include "app/array_report.hpp"

#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <random>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "app/messages.hpp"
#include "console/console.hpp"
#include "console/write_cyrillic.hpp"

ElementArray Elements{};

namespace {

std::int32_t ValueAt(const ElementArray& elements, int position) {
  return elements[static_cast<std::size_t>(position - 1)];
}

template <std::size_t Size>
char* AppendLiteral(char* out, const char (&literal)[Size]) {
  std::memcpy(out, literal, Size - 1);
  return out + (Size - 1);
}

// The whole line goes out as one write statement.
void WriteListingLine(int position, std::int32_t value) {
  // "Massiv[" + two 11-character numbers + "]=" + CR LF fits with room to spare.
  std::array<char, 48> line{};
  char* const end = line.data() + line.size();
  char* out = AppendLiteral(line.data(), ListingOpen);
  out = std::to_chars(out, end, position).ptr;
  out = AppendLiteral(out, ListingClose);
  out = std::to_chars(out, end, value).ptr;
  out = AppendLiteral(out, LineBreak);
  WriteBytes(line.data(), static_cast<std::size_t>(out - line.data()));
}

void WriteReportLine(const Maximum& maximum) {
  WriteCyrillic(MaximumLabel);
  WriteNumber(maximum.MaxValue);
  if (maximum.MaxIndex == SeveralMaxima) {
    WriteCyrillic(SeveralMaximaText);
  } else {
    WriteCyrillic(PositionLabel);
    WriteNumber(maximum.MaxIndex);
  }
}

// SplitMix64: a full-period 64-bit generator with well-mixed output whose
// state is one word, so seeding costs nothing. A run needs fifty draws; a
// Mersenne Twister's 2.5 KiB of state would take more work to seed and warm
// up than the rest of the run's own code.
// The lower-case names are the ones the standard's distributions call.
// NOLINTBEGIN(readability-identifier-naming)
class SplitMix64 {
 public:
  using result_type = std::uint64_t;

  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return ~result_type{0}; }

  result_type operator()() {
    state_ += 0x9E3779B97F4A7C15U;
    std::uint64_t mixed = state_;
    mixed = (mixed ^ (mixed >> 30U)) * 0xBF58476D1CE4E5B9U;
    mixed = (mixed ^ (mixed >> 27U)) * 0x94D049BB133111EBU;
    return mixed ^ (mixed >> 31U);
  }

 private:
  std::uint64_t state_;
};
// NOLINTEND(readability-identifier-naming)

template <class Clock>
std::uint64_t NanosecondsOf() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
          .count());
}

}  // namespace

SeedSources ReadSeedSources() {
#ifdef _WIN32
  const std::uint64_t process_id = GetCurrentProcessId();
#else
  const auto process_id = static_cast<std::uint64_t>(getpid());
#endif
  return {NanosecondsOf<std::chrono::system_clock>(), NanosecondsOf<std::chrono::steady_clock>(),
          process_id};
}

std::uint64_t SeedFrom(const SeedSources& sources) {
  // Each step is a bijection of the source it adds, so that a change in any
  // one source changes the seed; the generator's mixing spreads it over
  // every bit.
  const std::uint64_t wall = SplitMix64(sources.WallNanoseconds)();
  const std::uint64_t steady = SplitMix64(wall ^ sources.SteadyNanoseconds)();
  return SplitMix64(steady ^ sources.ProcessId)();
}

std::uint64_t ClockSeed() { return SeedFrom(ReadSeedSources()); }

void FillArray() { FillArrayFrom(ClockSeed()); }

void FillArrayFrom(std::uint64_t seed) {
  SplitMix64 generator(seed);
  // Rejection sampling inside the distribution: no modulo bias.
  std::uniform_int_distribution<std::int32_t> draw(0, ValueLimit - 1);
  for (auto& element : Elements) {
    element = draw(generator);
  }
}

Maximum FindMaximum(const ElementArray& elements) {
  // An equal value never replaces the candidate: the first position wins.
  Maximum maximum{ValueAt(elements, 1), 1};
  for (int position = 1; position <= ElementCount; ++position) {
    if (ValueAt(elements, position) > maximum.MaxValue) {
      maximum = {ValueAt(elements, position), position};
    }
  }
  for (int position = 1; position <= ElementCount; ++position) {
    if (maximum.MaxIndex != SeveralMaxima && ValueAt(elements, position) == maximum.MaxValue &&
        position != maximum.MaxIndex) {
      maximum.MaxIndex = SeveralMaxima;
    }
  }
  return maximum;
}

void WriteArrayReport(const ElementArray& elements) {
  WriteCyrillic(HeaderText);
  WriteBytes(LineBreak, sizeof LineBreak - 1);
  for (int position = 1; position <= ElementCount; ++position) {
    WriteListingLine(position, ValueAt(elements, position));
  }
  WriteReportLine(FindMaximum(elements));
}
