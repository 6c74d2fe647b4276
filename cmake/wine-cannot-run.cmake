# SPDX-License-Identifier: MIT
# The one test of a cross-built suite that Wine cannot run here: it fails and
# says why, and what kind of machine runs the suite.
#   cmake -D LOADER=... -D PACKAGE=... -D PROCESSOR=... -D TESTS=... -P wine-cannot-run.cmake
# LOADER is the Wine loader found for the build (or a -NOTFOUND), PACKAGE the
# Debian package that has it, PROCESSOR the build's, TESTS where the built
# tests are.
cmake_host_system_information(RESULT machine QUERY OS_PLATFORM)
cmake_host_system_information(RESULT kernel QUERY OS_NAME OS_RELEASE)
string(REPLACE ";" " " kernel "${kernel}")

if(NOT LOADER OR LOADER MATCHES "-NOTFOUND$")
  set(why "there is no Wine loader for its programs; install ${PACKAGE}")
else()
  execute_process(
    COMMAND "${LOADER}" --version
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE error)
  string(STRIP "${output}" output)
  string(STRIP "${error}" error)
  # A program the kernel cannot start (Exec format error) is handed to sh as
  # a script, which then speaks of syntax: say what the kernel said.
  if(NOT result EQUAL 0 AND error MATCHES "Syntax error" AND EXISTS "${LOADER}"
     AND NOT IS_DIRECTORY "${LOADER}")
    file(READ "${LOADER}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      string(CONCAT error "Exec format error: the kernel refused the loader, and sh, to which it "
                    "was then handed as a script, said \"${error}\"")
    endif()
  endif()
  if(result EQUAL 0)
    string(CONCAT why "${LOADER} did not start when this tree was configured, and starts now "
                  "(${output}): configure the tree again")
  elseif(error STREQUAL "")
    set(why "its Wine loader does not start: ${LOADER} --version ends with ${result} and says nothing")
  else()
    set(why "its Wine loader does not start: ${LOADER} --version ends with ${result}: ${error}")
  endif()
endif()

if(PROCESSOR STREQUAL "i686")
  string(CONCAT where "an x86 Linux whose kernel runs 32-bit programs, with ${PACKAGE}. Debian's "
                "amd64 and i386 kernels run them; a kernel built without IA-32 emulation, as some "
                "virtual machines and containers have, does not, and there the kernel refuses "
                "the 32-bit loader with Exec format error")
else()
  set(where "an x86-64 Linux with ${PACKAGE}")
endif()
string(CONCAT message "The ${PROCESSOR} Windows tests cannot run on this machine (${machine}, "
              "${kernel}): ${why}. They are built, in ${TESTS}, and run under Wine on ${where}.")
message(FATAL_ERROR "${message}")
