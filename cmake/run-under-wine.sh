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
[ -n "$1" ] && command -v "$1" >/dev/null ||
  fail "Wine is not installed; as root: apt-get install -y wine64"
locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-*8' ||
  fail "the $locale locale is not generated; as root: apt-get install -y locales &&" \
    "sed -i 's/^# $locale/$locale/' /etc/locale.gen && locale-gen"
# In a subshell: a failed redirection on `:` ends a non-interactive POSIX shell.
(: </dev/tty) 2>/dev/null || fail "no terminal to run on"
LANG=$locale LC_ALL=$locale exec "$1" "$2" </dev/tty
