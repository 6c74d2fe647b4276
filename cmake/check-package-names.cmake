# SPDX-License-Identifier: MIT
# Fails unless every package name in a document carries the project's version:
#   cmake -D DOCUMENT=README.md -D VERSION=2.0.0 -P check-package-names.cmake
file(READ "${DOCUMENT}" text)
string(REGEX MATCHALL "array-report[-_][0-9][0-9.]*[-_](amd64\\.deb|win32\\.zip|win64\\.zip)" names "${text}")
if(NOT names)
  message(FATAL_ERROR "${DOCUMENT} names no package")
endif()
foreach(name IN LISTS names)
  if(NOT name MATCHES "^array-report[-_]${VERSION}[-_]")
    message(FATAL_ERROR "${DOCUMENT} names ${name}; the version is ${VERSION}")
  endif()
endforeach()
