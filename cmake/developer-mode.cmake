# SPDX-License-Identifier: MIT
# Developer-only flags, put on the project's own targets and nothing else.
# They are GCC's and Clang's, the compilers the project is built and tested
# with (MinGW-w64 is GCC).

set(ARRAY_REPORT_WARNINGS
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wcast-qual
    -Wformat=2 -Wundef -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual
    -Wimplicit-fallthrough)

if(ARRAY_REPORT_SANITIZERS)
  set(ARRAY_REPORT_SANITIZER_FLAGS -fsanitize=${ARRAY_REPORT_SANITIZERS} -fno-omit-frame-pointer
                                   -fno-sanitize-recover=all)
endif()

# Coverage: Clang's source-based coverage, where every process of an
# instrumented program writes its counts where LLVM_PROFILE_FILE says; or
# GCC's (the Windows build's, with MinGW-w64), where each adds its counts to
# the .gcda file beside each object (cmake/coverage.cmake).
if(ARRAY_REPORT_COVERAGE)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(ARRAY_REPORT_COVERAGE_FLAGS -fprofile-instr-generate -fcoverage-mapping)
    set(ARRAY_REPORT_COVERAGE_LINK_FLAGS -fprofile-instr-generate)
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND MINGW)
    set(ARRAY_REPORT_COVERAGE_FLAGS --coverage)
    set(ARRAY_REPORT_COVERAGE_LINK_FLAGS --coverage)
  else()
    message(FATAL_ERROR "ARRAY_REPORT_COVERAGE needs Clang's source-based coverage, or GCC's "
                        "for the Windows build; ${CMAKE_CXX_COMPILER_ID} is the compiler here (the "
                        "coverage preset sets CMAKE_CXX_COMPILER=clang++, windows-coverage "
                        "MinGW-w64's g++)")
  endif()
endif()

if(ARRAY_REPORT_CLANG_TIDY)
  find_program(ARRAY_REPORT_CLANG_TIDY_PROGRAM NAMES clang-tidy clang-tidy-14 REQUIRED)
endif()

# Warnings (errors where ARRAY_REPORT_WARNINGS_AS_ERRORS asks for it),
# sanitizers, coverage and clang-tidy for the targets named; TIDY_OFF leaves clang-tidy
# out (the tests, whose framework macros it cannot judge).
function(array_report_developer_checks)
  cmake_parse_arguments(PARSE_ARGV 0 arg "TIDY_OFF" "" "")
  foreach(target IN LISTS arg_UNPARSED_ARGUMENTS)
    target_compile_options(${target} PRIVATE ${ARRAY_REPORT_WARNINGS})
    # As a property, so that `cmake --compile-no-warning-as-error` turns it off.
    set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR
                                               ${ARRAY_REPORT_WARNINGS_AS_ERRORS})
    if(ARRAY_REPORT_SANITIZER_FLAGS)
      target_compile_options(${target} PRIVATE ${ARRAY_REPORT_SANITIZER_FLAGS})
      target_link_options(${target} PRIVATE ${ARRAY_REPORT_SANITIZER_FLAGS})
    endif()
    if(ARRAY_REPORT_COVERAGE_FLAGS)
      target_compile_options(${target} PRIVATE ${ARRAY_REPORT_COVERAGE_FLAGS})
      # The code writes its counts before it leaves without exiting
      # (console/coverage_profile.hpp).
      target_compile_definitions(${target} PRIVATE ARRAY_REPORT_COVERAGE)
      target_link_options(${target} PRIVATE ${ARRAY_REPORT_COVERAGE_LINK_FLAGS})
    endif()
    if(ARRAY_REPORT_CLANG_TIDY AND NOT arg_TIDY_OFF)
      set_target_properties(${target} PROPERTIES CXX_CLANG_TIDY "${ARRAY_REPORT_CLANG_TIDY_PROGRAM}")
    endif()
  endforeach()
endfunction()
