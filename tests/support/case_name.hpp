// SPDX-License-Identifier: MIT

#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Names each case of a parameterised test after the case's `name` field.
struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& case_info) const {
    return case_info.param.name;
  }
};

namespace case_name {

// Shows a case by its `name` where GoogleTest prints a parameter. GoogleTest
// finds it by argument-dependent lookup: a test file brings it into the
// namespace of its case types with `using case_name::PrintTo;`.
template <class Case>
requires requires(const Case& c, std::ostream& out) { out << c.name; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

}  // namespace case_name
