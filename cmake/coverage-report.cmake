# SPDX-License-Identifier: MIT
# Merges the counts that a test run of the coverage build left in PROFILES
# into MERGED, prints the coverage of the program's own sources, by file:
# lines and branches, with functions and regions beside them; and fails where
# a file's line or branch coverage is below its floor in FLOORS, or has none
# there (check-coverage-floors.cmake).
#
#   cmake -D PROFDATA=llvm-profdata -D COV=llvm-cov -D PROFILES=dir -D MERGED=file
#         -D PROGRAMS=program,program... -D SOURCE_ROOT=dir -D FLOORS=file
#         -P coverage-report.cmake

include("${CMAKE_CURRENT_LIST_DIR}/check-coverage-floors.cmake")

file(GLOB profiles "${PROFILES}/*.profraw")
if(NOT profiles)
  message(FATAL_ERROR "No counts in ${PROFILES}: run the tests of the coverage build first "
                      "(ctest --preset coverage)")
endif()
# A run under a file size limit, or whose lseek(2) a test makes fail, leaves
# its counts cut short: they are left out, with a warning, and the rest kept.
execute_process(COMMAND "${PROFDATA}" merge -sparse -failure-mode=all -o "${MERGED}" ${profiles}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROFDATA} merge failed: ${result}")
endif()

string(REPLACE "," ";" programs "${PROGRAMS}")
list(POP_FRONT programs first)
set(objects "")
foreach(program IN LISTS programs)
  list(APPEND objects -object "${program}")
endforeach()
# FailConsole has a second body in the console simulation, which records
# the failure: llvm-cov warns of one function with mismatched data.
list(LENGTH profiles count)
message("Coverage by the ${count} processes of the last test run:")
set(sources "${SOURCE_ROOT}/app" "${SOURCE_ROOT}/console" "${SOURCE_ROOT}/tools")
execute_process(
  COMMAND "${COV}" report "-instr-profile=${MERGED}" "${first}" ${objects}
          -show-instantiation-summary=false ${sources}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${COV} report failed: ${result}")
endif()

# The same figures, by file, for the floors; its warnings were said above.
get_filename_component(summary "${MERGED}" DIRECTORY)
set(summary "${summary}/coverage-summary.json")
execute_process(
  COMMAND "${COV}" export -summary-only "-instr-profile=${MERGED}" "${first}" ${objects} ${sources}
  OUTPUT_FILE "${summary}"
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${COV} export failed: ${result}\n${errors}")
endif()
file(READ "${summary}" summary_text)
string(JSON file_count LENGTH "${summary_text}" data 0 files)
set(failures "")
math(EXPR last "${file_count} - 1")
foreach(index RANGE ${last})
  string(JSON name GET "${summary_text}" data 0 files ${index} filename)
  file(RELATIVE_PATH name "${SOURCE_ROOT}" "${name}")
  string(JSON figures GET "${summary_text}" data 0 files ${index} summary)
  string(JSON line_percent GET "${figures}" lines percent)
  string(JSON line_covered GET "${figures}" lines covered)
  string(JSON line_total GET "${figures}" lines count)
  string(JSON branch_percent GET "${figures}" branches percent)
  string(JSON branch_covered GET "${figures}" branches covered)
  string(JSON branch_total GET "${figures}" branches count)
  check_coverage_floor("${FLOORS}" "${name}" "${line_percent}" "${line_covered}" "${line_total}"
                       "${branch_percent}" "${branch_covered}" "${branch_total}")
endforeach()
report_coverage_floors("${FLOORS}" "${failures}")
