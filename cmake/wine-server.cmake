# SPDX-License-Identifier: MIT
# Starts the Wine server that the Windows tests share, before the first:
#   cmake -E env WINEPREFIX=... cmake -D WINE=... -D WINESERVER=... -P wine-server.cmake
# Every Wine program start that finds no server running starts one and pays
# about a second for it; this one stays 20 seconds after its last program,
# longer than any pause between two tests, and then ends by itself. Nothing
# stops it: the prefix, and so the server, is shared by every build tree of
# the architecture (cmake/wine.cmake), and stopping it would end the programs
# of another tree's tests.
#
# The server and the helper processes Wine starts with it outlive this
# script, so none of them may hold on to ctest's output pipes: ctest would
# wait for those to close.

function(run)
  execute_process(
    COMMAND ${ARGN}
    INPUT_FILE /dev/null
    OUTPUT_FILE /dev/null
    ERROR_FILE /dev/null
    RESULT_VARIABLE result)
  set(result "${result}" PARENT_SCOPE)
endfunction()

# wineserver needs the prefix's folder; Wine fills it on the first start.
file(MAKE_DIRECTORY "$ENV{WINEPREFIX}")
# A server already running refuses to start another (status 2). One that
# another tree's tests or a run a moment ago started serves these tests as
# well; one that test discovery left, which keeps no program, ends within
# about two seconds, and then this one starts.
run("${WINESERVER}" --persistent=20)
if(result EQUAL 2)
  execute_process(
    COMMAND "${WINESERVER}" --wait
    INPUT_FILE /dev/null
    OUTPUT_FILE /dev/null
    ERROR_FILE /dev/null
    TIMEOUT 4)
  run("${WINESERVER}" --persistent=20)
endif()
if(NOT result EQUAL 0 AND NOT result EQUAL 2)
  message(FATAL_ERROR "${WINESERVER} --persistent=20: ${result}")
endif()
# The first program brings up Wine's services; let them start here.
run("${WINE}" cmd /c exit)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${WINE} cmd /c exit: ${result}")
endif()
