# SPDX-License-Identifier: MIT
# Merges the counts that a test run of the coverage build left in PROFILES
# into MERGED and prints the coverage of the program's own sources, by file:
# lines and branches, with functions and regions beside them.
#
#   cmake -D PROFDATA=llvm-profdata -D COV=llvm-cov -D PROFILES=dir -D MERGED=file
#         -D PROGRAMS=program,program... -D SOURCE_ROOT=dir -P coverage-report.cmake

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
execute_process(
  COMMAND "${COV}" report "-instr-profile=${MERGED}" "${first}" ${objects}
          -show-instantiation-summary=false "${SOURCE_ROOT}/app" "${SOURCE_ROOT}/console"
          "${SOURCE_ROOT}/tools"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${COV} report failed: ${result}")
endif()
