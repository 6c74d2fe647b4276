// SPDX-License-Identifier: MIT

#pragma once

// In a coverage build (the coverage preset defines ARRAY_REPORT_COVERAGE),
// a process writes its counts when it exits normally; one that leaves
// through _Exit, a signal or exec(3) writes them first with this, or its
// run does not count. Elsewhere it does nothing.

#if defined(ARRAY_REPORT_COVERAGE) && defined(__clang__)
// Clang's profile runtime, linked into every program that
// -fprofile-instr-generate instruments.
extern "C" int __llvm_profile_write_file(void);

inline void WriteCoverageProfile() { __llvm_profile_write_file(); }
#elif defined(ARRAY_REPORT_COVERAGE) && defined(__GNUC__)
// GCC's gcov runtime, linked into every program built with --coverage
// (MinGW-w64's too, whose .gcda files are written under Wine). It merges
// the counts into the .gcda files as exit would.
extern "C" void __gcov_dump(void);

inline void WriteCoverageProfile() { __gcov_dump(); }
#else
inline void WriteCoverageProfile() {}
#endif
