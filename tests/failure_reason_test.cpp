// SPDX-License-Identifier: MIT

// The reason in a failure line reads on any console.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "console/platform.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

std::string ReasonFor(unsigned long error) {
  char reason[256];
  DescribeSystemError(error, reason, sizeof reason);
  return reason;
}

TEST(FailureReason, NamesTheCommonFailuresInTheCLibrarysWords) {
#ifdef _WIN32
  EXPECT_EQ(ReasonFor(ERROR_DISK_FULL), "No space left on device");
  EXPECT_EQ(ReasonFor(ERROR_NO_DATA), "Broken pipe");
#else
  EXPECT_EQ(ReasonFor(ENOSPC), "No space left on device");
  EXPECT_EQ(ReasonFor(EPIPE), "Broken pipe");
#endif
}

#ifdef _WIN32
// A Russian system words its own reasons in code page 1251, which a console of
// code page 866 shows as garbage: the line keeps to plain ASCII. (A POSIX
// build never leaves the C locale, whose reasons are the C library's English
// words, so there is nothing to check in-process there.)
bool IsPlainAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

TEST(FailureReason, IsPlainAsciiOnARussianSystem) {
  constexpr unsigned long unmapped = ERROR_PIPE_LISTENING;
  char local[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, unmapped, 0,
                 local, sizeof local, nullptr);
  if (IsPlainAscii(local)) {
    GTEST_SKIP() << "the system words its reasons in ASCII here (" << local
                 << "); run under Wine in the ru_RU.UTF-8 locale to see a Russian one";
  }
  const std::string reason = ReasonFor(unmapped);
  EXPECT_FALSE(reason.empty());
  EXPECT_TRUE(IsPlainAscii(reason)) << reason;
}
#endif

}  // namespace
