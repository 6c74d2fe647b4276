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
if [ $# -lt 2 ]; then
  echo "usage: check-windows-imports.sh OBJDUMP PROGRAM.EXE..." >&2
  exit 2
fi
objdump=$1
shift
allowed=packaging/windows/imports.txt
# Every build writes its output with it: a list without it was not read.
known_import="KERNEL32.dll WriteFile"
status=0
for program in "$@"; do
  # objdump -p lists each DLL, then one line per function: hint and name.
  # Kept in a variable first, so that objdump's failure stops the script.
  headers=$("$objdump" -p "$program")
  imports=$(printf '%s\n' "$headers" | awk '
    /^\tDLL Name: / { dll = $3; next }
    dll != "" && /^\t[0-9a-f]+\t +[0-9]+ +[^ ]+$/ { print dll, $3; next }
    /^$/ { dll = "" }' | sort -u)
  if ! printf '%s\n' "$imports" | grep -qxF "$known_import"; then
    echo "check-windows-imports.sh: $objdump -p $program lists no $known_import:" \
      "its imports were not read" >&2
    exit 1
  fi
  # grep exits 1 when every import is listed, 2 when it cannot read the list.
  if unknown=$(printf '%s\n' "$imports" | grep -vxFf "$allowed"); then
    echo "check-windows-imports.sh: $program imports what $allowed does not list:" >&2
    echo "$unknown" >&2
    status=1
  elif [ $? -ne 1 ]; then
    exit 2
  else
    echo "check-windows-imports.sh: $program imports only what $allowed lists"
  fi
done
exit $status
