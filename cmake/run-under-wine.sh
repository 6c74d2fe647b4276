#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the Windows build for the `run` target of a Windows build tree, as a
# Russian Windows console shows it: sh run-under-wine.sh WINE PROGRAM.EXE.
# Wine's console takes its code page from the locale, and a Russian locale
# gives code page 866.
locale=ru_RU.UTF-8
fail() {
  echo "run-under-wine.sh: $*" >&2
  exit 1
}
if [ -z "$1" ] || ! command -v "$1" >/dev/null; then
  fail "Wine is not installed; as root: apt-get install -y wine64"
fi
locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-*8' ||
  fail "the $locale locale is not generated; as root: apt-get install -y locales &&" \
    "sed -i 's/^# $locale/$locale/' /etc/locale.gen && locale-gen"
# In a subshell: a failed redirection on `:` ends a non-interactive POSIX shell.
(: </dev/tty) 2>/dev/null || fail "no terminal to run on"
export LANG=$locale LC_ALL=$locale
# A new prefix takes Wine some seconds to set up: do it first, so that the
# prompt comes when the program is ready for Enter.
if [ ! -f "${WINEPREFIX:-$HOME/.wine}/system.reg" ]; then
  echo "Setting up Wine in ${WINEPREFIX:-$HOME/.wine}, once for this build tree..."
  "$1" cmd /c exit </dev/null >/dev/null 2>&1 || fail "Wine could not set up its prefix"
fi
# Ctrl+Z is a key of a Windows console (Ctrl+Z, Enter: the end of input);
# left to the terminal it would stop the whole run, and Wine's console does
# not take the terminal back when resumed. It goes to Wine for the run.
saved=$(stty -g </dev/tty)
trap 'stty "$saved" </dev/tty' EXIT
trap 'exit 130' INT
stty susp undef </dev/tty
echo "Press Enter to finish."
"$1" "$2" </dev/tty
