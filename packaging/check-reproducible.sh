#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the program and every package from two clean clones of the last
# commit, in two folders of different names and depths, and fails unless the
# artefacts (the Linux program and .deb, both Windows .exe and .zip) come out
# byte for byte the same:
#
#   packaging/check-reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artefacts=(build/package/array-report build/package/packages/array-report_*_amd64.deb
           build/windows-release/array-report.exe
           build/windows-release/packages/array-report-*-win64.zip
           build/windows32-release/array-report.exe
           build/windows32-release/packages/array-report-*-win32.zip)

for clone in "$scratch/first" "$scratch/second/deeper"; do
  git clone --quiet --no-local "$PWD" "$clone"
  (
    cd "$clone"
    cmake --workflow --preset package >build.log 2>&1 || { cat build.log; exit 1; }
    cmake --workflow --preset windows-package >>build.log 2>&1 || { cat build.log; exit 1; }
    cmake --workflow --preset windows32-package >>build.log 2>&1 || { cat build.log; exit 1; }
    # shellcheck disable=SC2068 # the patterns are meant to expand here
    sha256sum ${artefacts[@]} >"$scratch/$(basename "$clone").sha256"
  )
done
cat "$scratch/first.sha256"
if ! diff -u "$scratch/first.sha256" "$scratch/deeper.sha256"; then
  echo "check-reproducible.sh: the two builds differ" >&2
  exit 1
fi
echo "check-reproducible.sh: both builds are identical"
