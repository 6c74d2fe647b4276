# SPDX-License-Identifier: MIT
# The check of each file's coverage against its floors, which both coverage
# reports make: coverage-report.cmake (the Clang build's) and
# gcov-coverage-report.cmake (the Windows build's) include it.
#
# A floors file holds a line per source file, relative to the source root:
# the file, its floor of line coverage and its floor of branch coverage, in
# per cent. A file of the report that the floors file does not name fails
# too, so that every file has a floor.

# Adds to the caller's `failures` where the file `name` of the report, with
# `line_covered` of its `line_total` lines (`line_percent` per cent) and
# likewise for its branches, is below a floor in `floors`, or has none there.
# A file without branches counts as 100 per cent.
function(check_coverage_floor floors name line_percent line_covered line_total branch_percent
         branch_covered branch_total)
  if(branch_total EQUAL 0)
    set(branch_percent 100)
  endif()
  file(STRINGS "${floors}" floor_lines REGEX "^[^#]")
  foreach(floor_line IN LISTS floor_lines)
    if(floor_line MATCHES "^([^ ]+) +([0-9.]+) +([0-9.]+)$" AND CMAKE_MATCH_1 STREQUAL name)
      if(line_percent LESS CMAKE_MATCH_2)
        list(APPEND failures "${name}: ${line_covered} of its ${line_total} lines, below its floor of ${CMAKE_MATCH_2} %")
      endif()
      if(branch_percent LESS CMAKE_MATCH_3)
        list(APPEND failures "${name}: ${branch_covered} of its ${branch_total} branches, below its floor of ${CMAKE_MATCH_3} %")
      endif()
      set(failures "${failures}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  list(APPEND failures "${name}: no floor in ${floors}")
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Fails with every file in `failures`, or says that each is at its floor.
function(report_coverage_floors floors failures)
  if(failures)
    list(JOIN failures "\n  " failures)
    message(FATAL_ERROR "Coverage below its floor:\n  ${failures}")
  endif()
  message("Every file at its floor or above (${floors})")
endfunction()
