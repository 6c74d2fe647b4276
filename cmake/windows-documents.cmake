# SPDX-License-Identifier: MIT
# The text files of the Windows .zip, written into the build tree with CR LF
# line ends: README.txt, LICENSE.txt and THIRD-PARTY-NOTICES.txt. Sets
# windows_bits (32 or 64) and windows_documents, the list of their paths.

math(EXPR windows_bits "${CMAKE_SIZEOF_VOID_P} * 8")
if(windows_bits EQUAL 32)
  string(JOIN "\n" windows_editions
         "This 32-bit build runs on 32-bit and 64-bit Windows alike: a 64-bit"
         "Windows runs 32-bit programs.")
  set(mingw_package mingw-w64-i686-dev)
else()
  string(JOIN "\n" windows_editions
         "This 64-bit build runs on 64-bit Windows only. On a 32-bit Windows take"
         "the 32-bit build, array-report-${PROJECT_VERSION}-win32.zip.")
  set(mingw_package mingw-w64-x86-64-dev)
endif()

# The licences of the runtime code that the static .exe carries, as Debian's
# MinGW-w64 packages install them.
set(ARRAY_REPORT_MINGW_COPYRIGHT
    "/usr/share/doc/${mingw_package}/copyright"
    CACHE FILEPATH "Licences of the MinGW-w64 runtime and winpthreads")
set(ARRAY_REPORT_GCC_COPYRIGHT
    "/usr/share/doc/gcc-mingw-w64-base/copyright"
    CACHE FILEPATH "Licences of GCC's runtime libraries, the Runtime Library Exception among them")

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

if(EXISTS "${ARRAY_REPORT_MINGW_COPYRIGHT}" AND EXISTS "${ARRAY_REPORT_GCC_COPYRIGHT}")
  file(READ "${ARRAY_REPORT_MINGW_COPYRIGHT}" mingw)
  file(READ "${ARRAY_REPORT_GCC_COPYRIGHT}" gcc)
  string(JOIN "\n" text
         "Third-party notices for array-report.exe"
         ""
         "array-report.exe is linked statically with parts of the MinGW-w64 runtime"
         "(its C runtime start-up and library, mingwex) and of winpthreads, and with"
         "parts of GCC's runtime libraries libstdc++ and libgcc. Their copyright notices"
         "and licences follow as the Debian packages ${mingw_package} and"
         "gcc-mingw-w64-base carry them. libstdc++ and libgcc are under the GNU GPL"
         "version 3 with the GCC Runtime Library Exception, version 3.1, whose text is"
         "in the second part."
         ""
         "======================================================================"
         "1. The MinGW-w64 runtime and winpthreads"
         "======================================================================"
         ""
         "${mingw}"
         "======================================================================"
         "2. GCC's runtime libraries: libstdc++ and libgcc"
         "======================================================================"
         ""
         "${gcc}")
  write_crlf("${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt" "${text}")
  list(APPEND windows_documents "${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")
else()
  message(WARNING "No licences of the MinGW-w64 and GCC runtimes at ${ARRAY_REPORT_MINGW_COPYRIGHT} "
                  "and ${ARRAY_REPORT_GCC_COPYRIGHT}: the .zip will lack THIRD-PARTY-NOTICES.txt")
endif()
