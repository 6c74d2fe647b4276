# SPDX-License-Identifier: MIT
# The text files of the Windows .zip, written into the build tree with CR LF
# line ends: README.txt, LICENSE.txt and THIRD-PARTY-NOTICES.txt. Sets
# windows_bits (32 or 64) and windows_documents, the list of their paths.

math(EXPR windows_bits "${CMAKE_SIZEOF_VOID_P} * 8")
if(windows_bits EQUAL 32)
  string(JOIN "\n" windows_editions
         "This 32-bit build runs on 32-bit and 64-bit Windows alike: a 64-bit"
         "Windows runs 32-bit programs.")
  set(libgcc_division ", thread-local\n     storage and 64-bit integer division")
else()
  string(JOIN "\n" windows_editions
         "This 64-bit build runs on 64-bit Windows only. On a 32-bit Windows take"
         "the 32-bit build, array-report-${PROJECT_VERSION}-win32.zip.")
  set(libgcc_division " and thread-local\n     storage")
endif()

# The notices name what the linker puts into the .exe from MinGW-w64 10 and
# GCC 12 (array-report.map lists it): another compiler may link other parts,
# under other years.
string(REGEX MATCH "^[0-9]+" gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
if(NOT gcc_major STREQUAL "12")
  message(WARNING "THIRD-PARTY-NOTICES.txt was written for GCC 12's libraries, not those of GCC "
                  "${CMAKE_CXX_COMPILER_VERSION}: compare it with array-report.map")
endif()

# Writes TEXT to PATH with CR LF line ends, only when it changes.
function(write_crlf path text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()

set(windows_documents "")

file(READ packaging/windows/README.txt.in text)
string(CONFIGURE "${text}" text @ONLY)
write_crlf("${PROJECT_BINARY_DIR}/README.txt" "${text}")
list(APPEND windows_documents "${PROJECT_BINARY_DIR}/README.txt")

file(READ LICENSE text)
write_crlf("${PROJECT_BINARY_DIR}/LICENSE.txt" "${text}")
list(APPEND windows_documents "${PROJECT_BINARY_DIR}/LICENSE.txt")

# The notices of exactly what the linker puts into the .exe, in plain ASCII.
file(READ packaging/windows/THIRD-PARTY-NOTICES.txt.in text)
string(CONFIGURE "${text}" text @ONLY)
write_crlf("${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt" "${text}")
list(APPEND windows_documents "${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")
