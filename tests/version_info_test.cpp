// SPDX-License-Identifier: MIT

// The .exe says which release it is, as Explorer's Properties > Details
// reads it (Windows only).

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/process_runner.hpp"

namespace {

// Reads the version resource from the program's file and checks its binary block, then its text
// strings, against the version macros. Both queries return pointers into the one buffer, so it
// must outlive them.
TEST(VersionInformation, IsTheProjectsVersion) {
  const std::wstring path = ProgramPath().wstring();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_NE(size, 0U) << "no version information, Windows error " << GetLastError();
  std::vector<char> info(size);
  ASSERT_NE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()), FALSE);

  void* value = nullptr;
  UINT length = 0;
  ASSERT_NE(VerQueryValueW(info.data(), L"\\", &value, &length), FALSE);
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  // Each 32-bit half packs two 16-bit numbers: 1.2.3 has 0x00010002 in MS and 3 in the high word
  // of LS. The low word of LS is only compared between file and product.
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), ARRAY_REPORT_VERSION_MAJOR);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), ARRAY_REPORT_VERSION_MINOR);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), ARRAY_REPORT_VERSION_PATCH);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

  for (const wchar_t* name : {L"FileVersion", L"ProductVersion"}) {
    // The strings are keyed by language and code page in hex: 0409 is US English, 04B0 is 1200,
    // Unicode.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    ASSERT_NE(VerQueryValueW(info.data(), query.c_str(), &value, &length), FALSE) << name;
    const std::wstring text(static_cast<const wchar_t*>(value));
    // Narrowing each wchar_t by itself preserves ASCII text only, which suffices for digits and
    // dots.
    EXPECT_EQ(std::string(text.begin(), text.end()), ARRAY_REPORT_VERSION);
  }
}

}  // namespace
