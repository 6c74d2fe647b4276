# SPDX-License-Identifier: MIT
# Runs what a Windows cross-build makes under Wine, where Wine can start a
# program of the build's architecture: the 64-bit loader (wine64) for x86_64,
# the 32-bit one (Debian's wine32) for i686. Sets ARRAY_REPORT_WINE,
# ARRAY_REPORT_WINESERVER, ARRAY_REPORT_WINE_ENVIRONMENT,
# ARRAY_REPORT_WINE_LAUNCHER (what Wine runs under) and
# CMAKE_CROSSCOMPILING_EMULATOR, or leaves the emulator unset and says why.
# Sets ARRAY_REPORT_WINE_PACKAGE, what to install for the loader.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(wine_loader wine64)
  set(ARRAY_REPORT_WINE_PACKAGE wine64)
else()
  set(wine_loader wine)
  set(ARRAY_REPORT_WINE_PACKAGE "wine32:i386 (after dpkg --add-architecture i386)")
endif()
find_program(ARRAY_REPORT_WINE NAMES ${wine_loader} PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(ARRAY_REPORT_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)

if(ARRAY_REPORT_WINE)
  # A 32-bit loader on a kernel that cannot run 32-bit programs fails here.
  execute_process(
    COMMAND "${ARRAY_REPORT_WINE}" --version
    RESULT_VARIABLE wine_result
    OUTPUT_QUIET ERROR_VARIABLE wine_error)
  if(NOT wine_result EQUAL 0)
    string(STRIP "${wine_error}" wine_error)
    message(STATUS "${ARRAY_REPORT_WINE} --version fails here (${wine_result}) ${wine_error}\n"
                   "   this build's programs cannot be run")
    set(ARRAY_REPORT_WINE "")
  endif()
else()
  message(STATUS "No Wine loader for this build's programs; install ${ARRAY_REPORT_WINE_PACKAGE}")
endif()

# One prefix for every build tree of the architecture: Wine fills a prefix
# with over a gigabyte the first time it runs there.
math(EXPR wine_bits "${CMAKE_SIZEOF_VOID_P} * 8")
set(ARRAY_REPORT_WINE_PREFIX
    "${PROJECT_SOURCE_DIR}/build/wine-prefix-win${wine_bits}"
    CACHE PATH "The Wine prefix that every ${wine_bits}-bit Windows build tree runs its programs in")

if(ARRAY_REPORT_WINE)
  # Without the locale, Wine gives the programs an English system, not a
  # Russian one.
  execute_process(
    COMMAND locale -a
    OUTPUT_VARIABLE locales
    RESULT_VARIABLE result
    ERROR_QUIET)
  if(NOT result EQUAL 0 OR NOT locales MATCHES "(^|\n)ru_RU\\.[Uu][Tt][Ff]-?8(\n|$)")
    message(WARNING "The ru_RU.UTF-8 locale is not generated here (locale -a): Wine gives the "
                    "Windows tests an English system, not a Russian one, and the test that a "
                    "failure line stays ASCII on a Russian system is skipped. To generate it, as root: "
                    "sed -i 's/^# ru_RU.UTF-8/ru_RU.UTF-8/' /etc/locale.gen && locale-gen")
  endif()
  # The shared prefix; none of Wine's debugging chatter on the standard error
  # that the tests compare; a Russian locale, as the program's users have,
  # whose console is code page 866 (LC_ALL too, which outranks any locale the
  # caller set).
  set(ARRAY_REPORT_WINE_ENVIRONMENT WINEDEBUG=-all "WINEPREFIX=${ARRAY_REPORT_WINE_PREFIX}"
                                    LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8)
  # Debian's Wine has no preloader to keep the address of Windows' shared
  # user data free before anything else is mapped: now and then the heap,
  # placed at random, lies there, and the start ends with status 1 and a
  # reason that WINEDEBUG=-all hides. Without address-space randomization,
  # which every program Wine starts inherits, the heap lies below it.
  find_program(ARRAY_REPORT_SETARCH setarch)
  if(ARRAY_REPORT_SETARCH)
    set(ARRAY_REPORT_WINE_LAUNCHER "${ARRAY_REPORT_SETARCH}" -R)
  else()
    set(ARRAY_REPORT_WINE_LAUNCHER "")
    message(STATUS "No setarch (util-linux): Wine runs with its addresses at random, and now and "
                   "then a program fails to start")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${ARRAY_REPORT_WINE_ENVIRONMENT}
                                    ${ARRAY_REPORT_WINE_LAUNCHER} ${ARRAY_REPORT_WINE})
endif()
