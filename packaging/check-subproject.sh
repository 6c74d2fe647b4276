#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds this tree as a subproject of a small outer project, with
# add_subdirectory, and runs a program of the outer project that links the
# report library by its namespaced name: a consumer gets the libraries and
# the program, and none of what only a top-level build does (run target,
# install rules, packages, tests), and is told so when it asks for developer
# mode:
#
#   packaging/check-subproject.sh
set -euo pipefail
cd "$(dirname "$0")/.."

outer=$(mktemp -d)
trap 'rm -rf "$outer"' EXIT
cat >"$outer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(outer LANGUAGES CXX)
add_subdirectory("$PWD" array-report)
add_executable(outer main.cpp)
target_link_libraries(outer PRIVATE array_report::app)
CMAKE
cat >"$outer/main.cpp" <<'CPP'
#include "app/array_report.hpp"

int main() {
  FillArray();
  const Maximum maximum = FindMaximum(Elements);
  return maximum.MaxValue >= 0 && maximum.MaxValue < ValueLimit ? 0 : 1;
}
CPP
if ! cmake -S "$outer" -B "$outer/build" -G Ninja -D ARRAY_REPORT_DEVELOPER_MODE=ON \
  >"$outer/configure.log" 2>&1; then
  cat "$outer/configure.log" >&2
  exit 1
fi
if ! grep -q 'ARRAY_REPORT_DEVELOPER_MODE is ignored' "$outer/configure.log"; then
  cat "$outer/configure.log" >&2
  echo "check-subproject.sh: developer mode was ignored without a word" >&2
  exit 1
fi
cmake --build "$outer/build" >"$outer/build.log"
"$outer/build/outer"
test -x "$outer/build/array-report/array-report"
if cmake --build "$outer/build" --target help | grep -qE '^(run|package|install|test):'; then
  echo "check-subproject.sh: the subproject brought a top-level target" >&2
  exit 1
fi
echo "check-subproject.sh: builds and links as a subproject"
