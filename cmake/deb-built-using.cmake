# SPDX-License-Identifier: MIT
# Run by cpack after it has made the .deb (CPACK_POST_BUILD_SCRIPTS): CPack's
# DEB generator has no variable for the Built-Using field, so this adds
# CPACK_ARRAY_REPORT_BUILT_USING to the package's control file and builds the
# package again from the same tree with dpkg-deb. dpkg-deb gives the
# archive's members no time later than SOURCE_DATE_EPOCH, which cpack has
# set (cmake/package-time.cmake.in), the rewritten control file's included,
# so the package stays the same to the byte from build to build.

find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND "${DPKG_DEB}" --raw-extract "${package}" "${tree}"
                  COMMAND_ERROR_IS_FATAL ANY)
  set(control_file "${tree}/DEBIAN/control")
  file(READ "${control_file}" control)
  if(control MATCHES "(^|\n)Built-Using:")
    message(FATAL_ERROR "${package} has a Built-Using field already")
  endif()
  string(STRIP "${control}" control)
  file(WRITE "${control_file}" "${control}\nBuilt-Using: ${CPACK_ARRAY_REPORT_BUILT_USING}\n")
  execute_process(COMMAND "${DPKG_DEB}" --root-owner-group -Zgzip --build "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
