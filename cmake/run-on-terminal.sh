#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the program for the `run` target: sh run-on-terminal.sh VIEWER PROGRAM.
# `cmake --workflow` hands its build steps /dev/null as standard input, which
# would end the program's wait for Enter at once: give it the terminal back
# when there is one. The viewer shows code page 866 in the terminal's
# character set, and exits as the program did. The probe runs in a subshell:
# a failed redirection on `:` ends a non-interactive POSIX shell such as dash.
if ! (: </dev/tty) 2>/dev/null; then
  exec "$1" "$2"
fi
# The viewer and the program run as a job of their own on the terminal
# (set -m), so that Ctrl+C reaches them alone; a run that Ctrl+C ended then
# ends the build with no word after the shell's prompt.
# shellcheck disable=SC1091 # checked on its own
. "$(dirname "$0")/end-interrupted-build.sh"
# A job that Ctrl+C ends makes this shell interrupt itself as well; the
# job's trap ends it with status 130 instead.
set -m
(
  trap 'exit 130' INT
  "$1" "$2" </dev/tty
)
status=$?
set +m
if [ "$status" -eq 130 ]; then
  end_interrupted_build
fi
exit "$status"
