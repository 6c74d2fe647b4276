# SPDX-License-Identifier: MIT
# Prints the coverage of app/ and console/ by the last test run of a GCC
# coverage build (the Windows one), by file: lines, then branches; writes
# each file line by line into coverage/ of the build tree; and fails
# where a file's line or branch coverage is below its floor in FLOORS, or has
# none there (check-coverage-floors.cmake).
#
#   cmake -D GCOVR=gcovr -D GCOV=gcov -D BUILD_TREE=dir -D SOURCE_ROOT=dir -D FLOORS=file
#         -P gcov-coverage-report.cmake

include("${CMAKE_CURRENT_LIST_DIR}/check-coverage-floors.cmake")

file(GLOB_RECURSE counts "${BUILD_TREE}/*.gcda")
if(NOT counts)
  message(FATAL_ERROR "No counts in ${BUILD_TREE}: run the tests of the coverage build first "
                      "(ctest --preset windows-coverage)")
endif()

set(tracefile "${BUILD_TREE}/coverage.json")
set(summary "${BUILD_TREE}/coverage-summary.json")
# Each file line by line, its counts and branches beside each line.
file(MAKE_DIRECTORY "${BUILD_TREE}/coverage")
# Throw branches are the calls that may throw, which the program's own code
# never catches; unreachable ones are those the compiler makes for lines
# without code.
execute_process(
  COMMAND "${GCOVR}" --gcov-executable "${GCOV}" --root "${SOURCE_ROOT}"
          --filter "${SOURCE_ROOT}/app/" --filter "${SOURCE_ROOT}/console/"
          --exclude-throw-branches --exclude-unreachable-branches --json "${tracefile}"
          --json-summary "${summary}" --html-details "${BUILD_TREE}/coverage/index.html"
          "${BUILD_TREE}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${GCOVR} failed: ${result}")
endif()
foreach(table IN ITEMS "" --branches)
  execute_process(COMMAND "${GCOVR}" --root "${SOURCE_ROOT}" --add-tracefile "${tracefile}" ${table}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${GCOVR} failed: ${result}")
  endif()
endforeach()

file(READ "${summary}" summary_text)
string(JSON file_count LENGTH "${summary_text}" files)
set(failures "")
math(EXPR last "${file_count} - 1")
foreach(index RANGE ${last})
  string(JSON name GET "${summary_text}" files ${index} filename)
  string(JSON line_percent GET "${summary_text}" files ${index} line_percent)
  string(JSON line_covered GET "${summary_text}" files ${index} line_covered)
  string(JSON line_total GET "${summary_text}" files ${index} line_total)
  string(JSON branch_percent GET "${summary_text}" files ${index} branch_percent)
  string(JSON branch_covered GET "${summary_text}" files ${index} branch_covered)
  string(JSON branch_total GET "${summary_text}" files ${index} branch_total)
  check_coverage_floor("${FLOORS}" "${name}" "${line_percent}" "${line_covered}" "${line_total}"
                       "${branch_percent}" "${branch_covered}" "${branch_total}")
endforeach()
report_coverage_floors("${FLOORS}" "${failures}")
