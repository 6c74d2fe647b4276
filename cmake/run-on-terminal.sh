#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the program given as $1 for the `run` target. `cmake --workflow` hands
# its build steps /dev/null as standard input, which would end the program's
# wait for Enter at once: give it the terminal back when there is one.
if { : </dev/tty; } 2>/dev/null; then
  exec "$1" </dev/tty
fi
exec "$1"
