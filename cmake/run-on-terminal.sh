#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs the program for the `run` target: bash run-on-terminal.sh VIEWER PROGRAM.
# `cmake --workflow` hands its build steps /dev/null as standard input, which
# would end the program's wait for Enter at once: give it the terminal back
# when there is one. The viewer, at the end of the pipe, shows code page 866
# in the terminal's character set; pipefail makes the run end with the
# program's status where it failed, not the viewer's. The pipe stays in the
# build's job, so that Ctrl+C and Ctrl+Z reach the whole build as they reach
# any command run from a shell. The probe runs in a subshell, so that a
# terminal that cannot be opened ends nothing but the probe.
set -o pipefail
if (: </dev/tty) 2>/dev/null; then
  "$2" </dev/tty 2>&1 | "$1"
else
  "$2" 2>&1 | "$1"
fi
