// SPDX-License-Identifier: MIT

// The reason in a failure line reads on any console.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/platform.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include "app/array_report.hpp"
#include "console/console.hpp"
#include "support/descriptor_posix.hpp"
#endif

namespace {

#ifdef _WIN32
std::string ReasonFor(unsigned long error) {
  char reason[256];
  DescribeSystemError(error, reason, sizeof reason);
  return reason;
}

// Windows' codes for them, in the words the C library uses everywhere.
TEST(FailureReason, NamesTheCommonFailuresInTheCLibrarysWords) {
  EXPECT_EQ(ReasonFor(ERROR_DISK_FULL), "No space left on device");
  EXPECT_EQ(ReasonFor(ERROR_NO_DATA), "Broken pipe");
  EXPECT_EQ(ReasonFor(ERROR_ACCESS_DENIED), std::strerror(EACCES));
  EXPECT_EQ(ReasonFor(ERROR_INVALID_FUNCTION), std::strerror(EINVAL));
  // Wine cannot be made to run out of memory in a console call.
  EXPECT_EQ(ReasonFor(ERROR_NOT_ENOUGH_MEMORY), std::strerror(ENOMEM));
  EXPECT_EQ(ReasonFor(ERROR_OUTOFMEMORY), std::strerror(ENOMEM));
}

// Where the system has no English text for a code (a Windows without
// English resources has none for any), the line gives its number. Codes
// with bit 29 set are an application's own: no system has text for them.
TEST(FailureReason, GivesTheNumberWhereTheSystemHasNoEnglishText) {
  EXPECT_EQ(ReasonFor(0x20000001UL), "Windows error 536870913");
  EXPECT_EQ(ReasonFor(0x2000FFFFUL), "Windows error 536936447");
}
#else
// Makes `descriptor` (-1: none) the standard stream `stream`.
bool BecomeStream(int descriptor, int stream) {
  return (descriptor < 0 ? close(stream) : dup2(descriptor, stream)) >= 0;
}

// The program's run as main() makes it, with `input` and `output` (-1:
// closed) as its standard input and output. Returns only where the run
// did not fail.
void RunTheProgramOn(int input, int output) {
  if (!BecomeStream(input, STDIN_FILENO) || !BecomeStream(output, STDOUT_FILENO)) {
    return;
  }
  PrepareConsole();
  FillArray();
  WriteArrayReport(Elements);
  DiscardInputLine();
}

// What the user sees of a real failed write or read: the whole of standard
// error, in the words of the C library's own reason for what the system
// answered, and the run ends with status 1.
TEST(FailureReason, NamesTheCommonFailuresInTheCLibrarysWords) {
  const Descriptor full(Checked(open("/dev/full", O_WRONLY | O_CLOEXEC), "open /dev/full"));
  const Descriptor null(Checked(open("/dev/null", O_RDWR | O_CLOEXEC), "open /dev/null"));
  const Descriptor directory(Checked(open("/", O_RDONLY | O_CLOEXEC), "open /"));
  int ends[2];
  Checked(pipe2(ends, O_CLOEXEC), "pipe2");
  const Descriptor reader_gone(ends[1]);
  close(ends[0]);
  EXPECT_EXIT(RunTheProgramOn(null.Get(), full.Get()), testing::ExitedWithCode(1),
              testing::Eq(std::string("array-report: write error: No space left on device\n")));
  EXPECT_EXIT(RunTheProgramOn(null.Get(), reader_gone.Get()), testing::ExitedWithCode(1),
              testing::Eq(std::string("array-report: write error: Broken pipe\n")));
  EXPECT_EXIT(RunTheProgramOn(-1, null.Get()), testing::ExitedWithCode(1),
              testing::Eq(std::string("array-report: read error: Bad file descriptor\n")));
  EXPECT_EXIT(RunTheProgramOn(directory.Get(), null.Get()), testing::ExitedWithCode(1),
              testing::Eq(std::string("array-report: read error: Is a directory\n")));
}
#endif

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
