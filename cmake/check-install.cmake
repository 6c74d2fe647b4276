# SPDX-License-Identifier: MIT
# Installs a build tree into a fresh prefix, as `cmake --install` installs it
# for a user, and fails unless exactly the expected files are there:
#   cmake -D BUILD_TREE=... -D PREFIX=... -D EXPECTED=bin/a,share/b -P check-install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_TREE}" --prefix "${PREFIX}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_TREE} failed (${result}):\n${output}")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
string(REPLACE "," ";" EXPECTED "${EXPECTED}")
list(SORT installed)
list(SORT EXPECTED)
if(NOT installed STREQUAL EXPECTED)
  string(REPLACE ";" "\n  " installed "${installed}")
  string(REPLACE ";" "\n  " EXPECTED "${EXPECTED}")
  message(FATAL_ERROR "cmake --install installs\n  ${installed}\nand not\n  ${EXPECTED}")
endif()
