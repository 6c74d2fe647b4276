# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# Sourced by the run scripts (run-on-terminal.sh, run-under-wine.sh), which
# run the program as a job of its own on the terminal, so that Ctrl+C
# reaches the program alone: end_interrupted_build then ends the build that
# runs the script as the interrupt would have, with status 130.
#
# Handed to the whole build at once, the interrupt ends `cmake --workflow`
# at once, the shell prints its prompt, and Ninja, which first waits for
# this script, prints "ninja: build stopped: interrupted by user." after
# that prompt. So where CMake runs Ninja (cmake --build, also as a step of
# cmake --workflow), Ninja is stopped first, the build is interrupted, and
# Ninja, which had nothing left to do, is ended without a word; CMake ends
# by the interrupt as it would have. Where Ninja runs alone, it is
# interrupted with the rest and speaks before the shell's prompt.

# The name and the parent process of process $1, from Linux's /proc.
name_of() { cat "/proc/$1/comm" 2>/dev/null; }
parent_of() {
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  # The fields after the name, which may hold spaces: the state, then the
  # parent.
  stat=${stat##*) }
  # shellcheck disable=SC2086 # split into the fields
  set -- $stat
  echo "$2"
}

end_interrupted_build() {
  ninja=$$
  while [ "$(name_of "$ninja")" != ninja ] && [ "$ninja" -gt 1 ]; do
    ninja=$(parent_of "$ninja") || break
  done
  if [ "$(name_of "$ninja")" = ninja ] && [ "$(name_of "$(parent_of "$ninja")")" = cmake ]; then
    kill -s STOP "$ninja"
    trap '' INT
    kill -s INT 0
    kill -s KILL "$ninja"
    exit 130
  fi
  trap - INT
  kill -s INT 0
  exit 130
}
