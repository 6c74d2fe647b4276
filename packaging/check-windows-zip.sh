#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks a Windows .zip as its user finds it: in its one top folder the .exe,
# README.txt, LICENSE.txt and THIRD-PARTY-NOTICES.txt, the text files with
# CR LF line ends, the read-me and the licence in plain ASCII, the notices
# complete for what is linked, and no Unix manual page:
#
#   packaging/check-windows-zip.sh ZIP...
set -euo pipefail

fail() {
  echo "check-windows-zip.sh: $zip: $*" >&2
  exit 1
}

for zip in "$@"; do
  scratch=$(mktemp -d)
  unzip -q "$zip" -d "$scratch"
  top=$(basename "$zip" .zip)
  [[ $(ls "$scratch") == "$top" ]] || fail "the top folder is not $top"
  expected=$'LICENSE.txt\nREADME.txt\nTHIRD-PARTY-NOTICES.txt\narray-report.exe'
  [[ $(cd "$scratch/$top" && find . -type f -printf '%P\n' | LC_ALL=C sort) == "$expected" ]] ||
    fail "holds $(cd "$scratch/$top" && find . -type f -printf '%P ')"
  for text in README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt; do
    file="$scratch/$top/$text"
    lines=$(tr -cd '\n' <"$file" | wc -c)
    [[ $lines -gt 0 && $(grep -c $'\r$' "$file") -eq $lines ]] || fail "$text: not every line ends in CR LF"
  done
  for text in README.txt LICENSE.txt; do
    ! LC_ALL=C grep -q '[^[:print:][:space:]]' "$scratch/$top/$text" || fail "$text is not plain ASCII"
  done
  grep -q 'MIT License' "$scratch/$top/LICENSE.txt" || fail "LICENSE.txt is not the MIT licence"
  for notice in 'mingw-w64-crt' 'winpthreads' 'GCC RUNTIME LIBRARY EXCEPTION' 'libstdc++'; do
    grep -qF "$notice" "$scratch/$top/THIRD-PARTY-NOTICES.txt" || fail "the notices lack $notice"
  done
  version=${top#array-report-}
  version=${version%-win*}
  grep -qF "This is array-report $version." "$scratch/$top/README.txt" ||
    fail "README.txt does not name version $version"
  rm -rf "$scratch"
  echo "check-windows-zip.sh: $zip holds what a Windows user needs"
done
