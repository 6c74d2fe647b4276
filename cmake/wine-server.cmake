# SPDX-License-Identifier: MIT
# Starts or stops the Wine server that the Windows tests share:
#   cmake -E env WINEPREFIX=... cmake -D WINE=... -D WINESERVER=... -D ACTION=start|stop
#         -P wine-server.cmake
# The server and the helper processes Wine starts with it outlive this script,
# so none of them may hold on to ctest's output pipes: ctest would wait for
# those to close, about three seconds a test, or two minutes with the server
# kept this long.

function(run)
  execute_process(
    COMMAND ${ARGN}
    INPUT_FILE /dev/null
    OUTPUT_FILE /dev/null
    ERROR_FILE /dev/null
    RESULT_VARIABLE result)
  set(result "${result}" PARENT_SCOPE)
endfunction()

# A server left by test discovery would make the new one refuse to start.
run("${WINESERVER}" --kill)
if(ACTION STREQUAL "start")
  # wineserver needs the prefix's folder; Wine fills it on the first start.
  file(MAKE_DIRECTORY "$ENV{WINEPREFIX}")
  run("${WINESERVER}" --persistent=120)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${WINESERVER} --persistent=120: ${result}")
  endif()
  # The first program brings up Wine's services; let them start here.
  run("${WINE}" cmd /c exit)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${WINE} cmd /c exit: ${result}")
  endif()
elseif(NOT ACTION STREQUAL "stop")
  message(FATAL_ERROR "ACTION must be start or stop")
endif()
