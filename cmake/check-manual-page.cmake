# SPDX-License-Identifier: MIT
# Renders a manual page as man(1) does for a UTF-8 terminal and fails on any
# warning: cmake -D GROFF=... -D PAGE=... -P check-manual-page.cmake
execute_process(
  COMMAND "${GROFF}" -k -man -Tutf8 -ww -z "${PAGE}"
  RESULT_VARIABLE result
  ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff (${result}) on ${PAGE}:\n${warnings}")
endif()
