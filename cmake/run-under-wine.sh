#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the Windows build for the `run` target of a Windows build tree, as a
# Russian Windows console shows it:
#
#   sh run-under-wine.sh PROGRAM.EXE WINE [VARIABLE=VALUE...]
#
# WINE, the loader, runs with the variables given: the prefix, and the Russian
# locale from which Wine's console takes code page 866. They are Wine's only:
# this script and its messages keep the caller's environment and locale.
program=$1
wine=$2
locale=ru_RU.UTF-8
fail() {
  echo "run-under-wine.sh: $*" >&2
  exit 1
}
if [ $# -lt 2 ] || [ -z "$wine" ] || ! command -v "$wine" >/dev/null; then
  fail "Wine is not installed; as root: apt-get install -y wine64"
fi
shift 2
locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-*8' ||
  fail "the $locale locale is not generated; as root: apt-get install -y locales &&" \
    "sed -i 's/^# $locale/$locale/' /etc/locale.gen && locale-gen"
# In a subshell: a failed redirection on `:` ends a non-interactive POSIX shell.
(: </dev/tty) 2>/dev/null || fail "no terminal to run on"

# A new prefix takes Wine some seconds to set up: do it first, so that the
# prompt comes when the program is ready for Enter.
# shellcheck disable=SC2016 # expanded by the inner shell, in Wine's environment
prefix=$(env "$@" sh -c 'printf %s "${WINEPREFIX:-$HOME/.wine}"')
if [ ! -f "$prefix/system.reg" ]; then
  echo "Setting up Wine in $prefix..."
  env "$@" "$wine" cmd /c exit </dev/null >/dev/null 2>&1 || fail "Wine could not set up its prefix"
fi

# Wine's console changes the terminal's settings while it runs (no line
# mode, no echo) and puts back those it found as it ends, which may be after
# the program has ended. Whatever ends the run, this script puts them back as
# they were too. After Ctrl+C the shell may have taken the terminal back
# before Wine has ended, and a change of its settings from outside the
# terminal's foreground job then stops or fails by SIGTTOU, unless that
# signal is ignored.
saved=$(stty -g </dev/tty) || fail "cannot read the terminal's settings"
restore() {
  trap '' TTOU
  stty "$saved" </dev/tty
}
trap restore EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
echo "Press Enter to finish."
# Wine ends the program on Ctrl+C with status 0; the trap above, which runs
# once Wine has ended, tells that run apart. Wine runs in the build's job, so
# that Ctrl+Z stops the whole run.
env "$@" "$wine" "$program" </dev/tty
