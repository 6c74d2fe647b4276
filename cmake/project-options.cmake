# SPDX-License-Identifier: MIT
# Options for whoever builds the project. Everything developer-only hangs off
# ARRAY_REPORT_DEVELOPER_MODE, so a consumer's build carries none of it.

# A fully static program is what Linux and Windows (MinGW-w64) give; macOS
# links no static executables.
if(APPLE)
  set(static_default OFF)
else()
  set(static_default ON)
endif()
option(ARRAY_REPORT_STATIC "Link the program statically" ${static_default})

option(ARRAY_REPORT_DEVELOPER_MODE "Build the tests and turn on the developer checks" OFF)

# On in the presets, which CI builds; off for a developer build of one's own,
# where a newer compiler's new warning should not stop the work.
option(ARRAY_REPORT_WARNINGS_AS_ERRORS "Developer mode: make the compiler's warnings errors" OFF)

set(ARRAY_REPORT_SANITIZERS
    ""
    CACHE STRING "Developer mode: sanitizers for the project's code and tests, e.g. address,undefined")
option(ARRAY_REPORT_CLANG_TIDY "Developer mode: run clang-tidy on the program's sources" OFF)
option(ARRAY_REPORT_COVERAGE
       "Developer mode: instrument the project's code for coverage (Clang's, or GCC's on Windows)" OFF)

option(ARRAY_REPORT_FUZZ "Developer mode: build the libFuzzer target of view-cp866's conversion (Clang)"
       OFF)

option(ARRAY_REPORT_BUILD_BENCHMARK "Build the floor programs of the start-up benchmark (bench/run.sh)" OFF)
