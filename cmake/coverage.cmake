# SPDX-License-Identifier: MIT
# The coverage build (ARRAY_REPORT_COVERAGE): every ctest run starts without
# counts, every process that it starts (the program, the seeded program, the
# viewer, the tests) writes its own into profiles/, and the coverage_report
# target merges them and prints the line and branch coverage of the
# program's own sources.

string(REGEX MATCH "^[0-9]+" clang_major "${CMAKE_CXX_COMPILER_VERSION}")
find_program(ARRAY_REPORT_LLVM_PROFDATA NAMES llvm-profdata-${clang_major} llvm-profdata REQUIRED)
find_program(ARRAY_REPORT_LLVM_COV NAMES llvm-cov-${clang_major} llvm-cov REQUIRED)

set(profiles "${PROJECT_BINARY_DIR}/profiles")
# Read by ctest before it runs a test, so that a run of ctest by hand counts
# as one through the preset does. %p: a file for each process; %m: a file for
# each program, so that a program that the viewer execs in its own process
# does not overwrite the viewer's counts.
set(environment_script "${PROJECT_BINARY_DIR}/coverage-environment.cmake")
file(WRITE "${environment_script}"
     "file(REMOVE_RECURSE \"${profiles}\")\n"
     "set(ENV{LLVM_PROFILE_FILE} \"${profiles}/%p-%m.profraw\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${environment_script}")

# Every instrumented program whose counts the report reads.
set(programs array-report array_report_seeded array_report_tests array_report_program_tests
             array_report_console_simulation)
if(ARRAY_REPORT_VIEWER)
  list(APPEND programs view-cp866 array_report_interactive_tests)
endif()
set(program_files "")
foreach(program IN LISTS programs)
  list(APPEND program_files "$<TARGET_FILE:${program}>")
endforeach()
list(JOIN program_files "," program_files)
add_custom_target(
  coverage_report
  COMMAND
    ${CMAKE_COMMAND} -D "PROFDATA=${ARRAY_REPORT_LLVM_PROFDATA}" -D "COV=${ARRAY_REPORT_LLVM_COV}"
    -D "PROFILES=${profiles}" -D "MERGED=${PROJECT_BINARY_DIR}/coverage.profdata"
    -D "PROGRAMS=${program_files}" -D "SOURCE_ROOT=${PROJECT_SOURCE_DIR}" -P
    "${PROJECT_SOURCE_DIR}/cmake/coverage-report.cmake"
  USES_TERMINAL VERBATIM
  COMMENT "Coverage of app/, console/ and tools/ by the last test run")
