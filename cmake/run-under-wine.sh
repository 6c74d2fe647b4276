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
# shellcheck disable=SC1091 # checked on its own
. "$(dirname "$0")/end-interrupted-build.sh"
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

# Wine's console changes the terminal's settings while it runs, and Ctrl+Z
# is a key of a Windows console (Ctrl+Z, Enter: the end of input), which the
# terminal must pass on instead of stopping the run. Whatever ends the run,
# the settings are put back as they were.
saved=$(stty -g </dev/tty) || fail "cannot read the terminal's settings"
trap 'stty "$saved" </dev/tty' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
stty susp undef </dev/tty
echo "Press Enter to finish."
# Wine runs as a job of its own on the terminal (set -m), so that Ctrl+C and
# Ctrl+\ reach Wine alone: the build tool that started this script and this
# script stay, the settings come back while the terminal is still theirs,
# and then the interrupt is handed on to them (end-interrupted-build.sh).
# Wine ends the program on Ctrl+C with status 0: the job's trap tells that
# run apart.
#
# Wine's console (conhost.exe) joins the job's process group, can outlive
# the program, and puts back the settings it found, those of the run, as it
# ends: the settings are put back once the group is empty (or after 5 s).
job_group=$(mktemp) || fail "cannot make a temporary file"
trap 'stty "$saved" </dev/tty; rm -f "$job_group"' EXIT
set -m
(
  trap 'exit 130' INT
  cut -d ' ' -f 5 /proc/self/stat >"$job_group"
  env "$@" "$wine" "$program" </dev/tty
)
status=$?
set +m
group=$(cat "$job_group")
rm -f "$job_group"
tries=0
while [ -n "$group" ] && [ "$tries" -lt 50 ] && kill -0 "-$group" 2>/dev/null; do
  sleep 0.1
  tries=$((tries + 1))
done
stty "$saved" </dev/tty
trap - EXIT
if [ "$status" -eq 130 ]; then
  end_interrupted_build
fi
exit "$status"
