#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the program for the `run` target: sh run-on-terminal.sh VIEWER PROGRAM.
# `cmake --workflow` hands its build steps /dev/null as standard input, which
# would end the program's wait for Enter at once: give it the terminal back
# when there is one. The viewer shows code page 866 in the terminal's
# character set, and exits as the program did. The program stays in the
# build's job, so that Ctrl+C and Ctrl+Z reach the whole build as they reach
# any command run from a shell. The probe runs in a subshell: a failed
# redirection on `:` ends a non-interactive POSIX shell such as dash.
if (: </dev/tty) 2>/dev/null; then
  exec "$1" "$2" </dev/tty
fi
exec "$1" "$2"
