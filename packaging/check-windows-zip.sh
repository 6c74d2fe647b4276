#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks a Windows .zip as its user finds it: in its one top folder the .exe,
# README.txt, LICENSE.txt and THIRD-PARTY-NOTICES.txt; the text files with
# CR LF line ends, in plain ASCII (the notices may be UTF-8 with a byte-order
# mark, which every Notepad reads), with no path of the machine that built
# them; and the notices naming exactly the libraries that the linker's map of
# the .exe shows parts of:
#
#   packaging/check-windows-zip.sh ZIP LINK-MAP [ZIP LINK-MAP]...
set -euo pipefail

fail() {
  echo "check-windows-zip.sh: $zip: $*" >&2
  exit 1
}

# The libraries of which the link map shows parts in the .exe, one a line, as
# the notices' headings name them. An input the script does not know fails.
linked_components() {
  awk '
    /^Archive member included/ { members = 1; next }
    /^(Discarded input sections|Allocating common symbols|Memory Configuration)/ { members = 0 }
    members && /^[^ ]/ { sub(/\(.*/, ""); print; next }
    /^LOAD .*\.o$/ { print $2 }
  ' "$1" | sort -u | while read -r input; do
    case "${input##*/}" in
      libarray_report_*.a) ;;  # the program's own
      libpthread.a | libwinpthread.a) echo "winpthreads" ;;
      libstdc++.a | libsupc++.a) echo "libstdc++" ;;
      libgcc.a | libgcc_eh.a | crtbegin.o | crtend.o) echo "libgcc" ;;
      crt2.o | libmingw32.a | libmingwex.a | libmsvcrt.a | libmoldname.a) echo "The MinGW-w64 runtime" ;;
      # The import libraries of Windows' DLLs, which MinGW-w64 makes.
      lib*.a) [[ $input == */*-w64-mingw32/lib/* ]] && echo "The MinGW-w64 runtime" ||
        echo "unknown: $input" ;;
      *) echo "unknown: $input" ;;
    esac
  done | sort -u
}

(($# > 0 && $# % 2 == 0)) || {
  echo "usage: check-windows-zip.sh ZIP LINK-MAP [ZIP LINK-MAP]..." >&2
  exit 2
}
while (($#)); do
  zip=$1
  map=$2
  shift 2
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
    if LC_ALL=C grep -q '[^[:print:][:space:]]' "$file"; then
      [[ $text == THIRD-PARTY-NOTICES.txt ]] || fail "$text is not plain ASCII"
      [[ $(head -c 3 "$file") == $'\xef\xbb\xbf' ]] || fail "$text is not ASCII and has no byte-order mark"
      iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "$text is not UTF-8"
    fi
    ! grep -qiE '/usr/|common-licenses|debian' "$file" || fail "$text names the build machine's files"
  done
  grep -q 'MIT License' "$scratch/$top/LICENSE.txt" || fail "LICENSE.txt is not the MIT licence"
  notices="$scratch/$top/THIRD-PARTY-NOTICES.txt"
  linked=$(linked_components "$map")
  [[ $linked != *unknown:* ]] || fail "no notice is known for $(grep unknown: <<<"$linked" | tr '\n' ' ')"
  [[ -n $linked ]] || fail "$map shows nothing linked"
  # A heading is a numbered line followed by a line of = signs.
  named=$(tr -d '\r' <"$notices" | awk '/^=+$/ && previous ~ /^[0-9]+\. / { print previous } { previous = $0 }' |
    sed 's/^[0-9]*\. //' | grep -v '^The GCC Runtime Library Exception$' | sort -u)
  [[ $named == "$linked" ]] ||
    fail "the notices name [$(tr '\n' ',' <<<"$named")], the link map shows [$(tr '\n' ',' <<<"$linked")]"
  if grep -qE '^(libstdc\+\+|libgcc)$' <<<"$linked"; then
    grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$notices" || fail "the notices lack the GCC Runtime Library Exception"
  fi
  version=${top#array-report-}
  version=${version%-win*}
  grep -qF "This is array-report $version." "$scratch/$top/README.txt" ||
    fail "README.txt does not name version $version"
  rm -rf "$scratch"
  echo "check-windows-zip.sh: $zip holds what a Windows user needs"
done
