// SPDX-License-Identifier: MIT

#pragma once

// In a coverage build (the coverage preset defines ARRAY_REPORT_COVERAGE),
// a process writes its counts when it exits normally; one that leaves
// through _Exit, a signal or exec(3) writes them first with this, or its
// run does not count. Elsewhere it does nothing.

#ifdef ARRAY_REPORT_COVERAGE
// Clang's profile runtime, linked into every program that
// -fprofile-instr-generate instruments.
extern "C" int __llvm_profile_write_file(void);

inline void WriteCoverageProfile() { __llvm_profile_write_file(); }
#else
inline void WriteCoverageProfile() {}
#endif
