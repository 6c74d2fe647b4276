# SPDX-License-Identifier: MIT
# The coverage build (ARRAY_REPORT_COVERAGE): every ctest run starts without
# counts, every process that it starts (the program, the seeded program, the
# viewer, the tests) writes its own, and the coverage_report target prints
# the line and branch coverage of the program's own sources by the last run
# and checks each file against its floor (cmake/linux-coverage-floors.txt, or
# for the Windows build cmake/windows-coverage-floors.txt).

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC's coverage, the Windows build's: each process run under Wine adds its
  # counts to the .gcda files beside the objects, through Wine's Z: drive, so
  # the files of the last run are removed before the next. The report is
  # read with the compiler's own gcov, whose version wrote the .gcno files,
  # and checked against each file's floor (cmake/windows-coverage-floors.txt).
  string(REGEX REPLACE "g\\+\\+([^/]*)$" "gcov\\1" gcov_name "${CMAKE_CXX_COMPILER}")
  find_program(ARRAY_REPORT_GCOV NAMES "${gcov_name}" REQUIRED)
  find_program(ARRAY_REPORT_GCOVR NAMES gcovr REQUIRED)
  set(environment_script "${PROJECT_BINARY_DIR}/coverage-environment.cmake")
  file(WRITE "${environment_script}"
       "file(GLOB_RECURSE counts \"${PROJECT_BINARY_DIR}/*.gcda\")\n"
       "if(counts)\n  file(REMOVE \${counts})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${environment_script}")
  add_custom_target(
    coverage_report
    COMMAND
      ${CMAKE_COMMAND} -D "GCOVR=${ARRAY_REPORT_GCOVR}" -D "GCOV=${ARRAY_REPORT_GCOV}"
      -D "BUILD_TREE=${PROJECT_BINARY_DIR}" -D "SOURCE_ROOT=${PROJECT_SOURCE_DIR}"
      -D "FLOORS=${PROJECT_SOURCE_DIR}/cmake/windows-coverage-floors.txt" -P
      "${PROJECT_SOURCE_DIR}/cmake/gcov-coverage-report.cmake"
    USES_TERMINAL VERBATIM
    COMMENT "Coverage of app/ and console/ by the last test run, checked against each file's floor")
  return()
endif()

string(REGEX MATCH "^[0-9]+" clang_major "${CMAKE_CXX_COMPILER_VERSION}")
find_program(ARRAY_REPORT_LLVM_PROFDATA NAMES llvm-profdata-${clang_major} llvm-profdata REQUIRED)
find_program(ARRAY_REPORT_LLVM_COV NAMES llvm-cov-${clang_major} llvm-cov REQUIRED)

set(profiles "${PROJECT_BINARY_DIR}/profiles")
# Read by ctest before it runs a test, so that a run of ctest by hand counts
# as one through the preset does. %p: a file for each process; %m: a file for
# each program, so that a program that another execs in its own process
# does not overwrite the other's counts.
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
    -D "PROGRAMS=${program_files}" -D "SOURCE_ROOT=${PROJECT_SOURCE_DIR}" -D
    "FLOORS=${PROJECT_SOURCE_DIR}/cmake/linux-coverage-floors.txt" -P
    "${PROJECT_SOURCE_DIR}/cmake/coverage-report.cmake"
  USES_TERMINAL VERBATIM
  COMMENT
    "Coverage of app/, console/ and tools/ by the last test run, checked against each file's floor"
)
