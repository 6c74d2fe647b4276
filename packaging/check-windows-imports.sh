#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails when a Windows build imports a function that is not in
# packaging/windows/imports.txt, the reviewed list of what the .exe may
# import, each function there on Windows Vista, the oldest Windows the
# program runs on. A new import must be checked and added by hand, so one
# that raises the minimum cannot pass unnoticed:
#
#   packaging/check-windows-imports.sh OBJDUMP PROGRAM.EXE...
set -eu
cd "$(dirname "$0")/.."
objdump=$1
shift
allowed=packaging/windows/imports.txt
status=0
for program in "$@"; do
  # objdump -p lists each DLL, then one line per function: hint and name.
  unknown=$("$objdump" -p "$program" | awk '
    /^\tDLL Name: / { dll = $3; next }
    dll != "" && /^\t[0-9a-f]+\t +[0-9]+ +[^ ]+$/ { print dll, $3; next }
    /^$/ { dll = "" }' | sort -u | grep -vxFf "$allowed" || true)
  if [ -n "$unknown" ]; then
    echo "check-windows-imports.sh: $program imports what $allowed does not list:" >&2
    echo "$unknown" >&2
    status=1
  else
    echo "check-windows-imports.sh: $program imports only what $allowed lists"
  fi
done
exit $status
