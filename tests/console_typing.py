#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Windows build on a console, typed into as a person types.

    console_typing.py EMULATOR... PROGRAM.EXE

Runs the program under Wine on a pseudo-terminal, which Wine turns into the
program's console, once for each case: waits for the whole report, types the
keys, and checks that the program ends with status 0 and no error line.
"""

import os
import pty
import select
import sys
import time

# Keys as a terminal sends them: Enter is a carriage return, Ctrl+J a line
# feed, Ctrl+D, Ctrl+V and Ctrl+Z their control bytes. A Windows console takes
# all but Enter as characters of the line; Ctrl+Z, Enter is the end of input.
CASES = {
    "Enter": b"\r",
    "TextThenEnter": b"some words\r",
    "CtrlJThenEnter": b"\n\r",
    "CtrlJInsideTheLine": b"ab\ncd\r",
    "CtrlDAndCtrlVInsideTheLine": b"ab\x04cd\x16ef\r",
    "CtrlZThenEnter": b"\x1a\r",
}

REPORT_TIMEOUT = 60
EXIT_TIMEOUT = 30


def read_available(descriptor, timeout):
    """What the terminal shows within `timeout` seconds; b"" at its end."""
    ready, _, _ = select.select([descriptor], [], [], timeout)
    if not ready:
        return None
    try:
        return os.read(descriptor, 4096)
    except OSError:  # the other side has closed: EIO on Linux
        return b""


def run_case(command, keys):
    child, terminal = pty.fork()
    if child == 0:
        os.execvp(command[0], command)
    screen = b""
    deadline = time.monotonic() + REPORT_TIMEOUT
    # The report ends in a number after the last listing line; the screen is
    # quiet for half a second once the program waits.
    while time.monotonic() < deadline:
        chunk = read_available(terminal, 0.5)
        if chunk is None and b"Massiv[50]=" in screen:
            break
        if chunk == b"":
            return f"ended before any key was typed: {screen[-200:]!r}"
        screen += chunk or b""
    else:
        os.kill(child, 9)
        return f"no whole report within {REPORT_TIMEOUT} s: {screen[-200:]!r}"
    os.write(terminal, keys)
    deadline = time.monotonic() + EXIT_TIMEOUT
    while time.monotonic() < deadline:
        chunk = read_available(terminal, 0.5)
        if chunk == b"":
            break
        screen += chunk or b""
        finished, status = os.waitpid(child, os.WNOHANG)
        if finished:
            break
    else:
        os.kill(child, 9)
        return f"still waiting {EXIT_TIMEOUT} s after the keys: {screen[-200:]!r}"
    if not finished:
        _, status = os.waitpid(child, 0)
    os.close(terminal)
    code = os.waitstatus_to_exitcode(status)
    if code != 0 or b"array-report:" in screen:
        return f"exit status {code}: {screen[-200:]!r}"
    return None


def main():
    command = sys.argv[1:]
    if len(command) < 2:
        print("usage: console_typing.py EMULATOR... PROGRAM.EXE", file=sys.stderr)
        return 2
    failures = 0
    for name, keys in CASES.items():
        failure = run_case(command, keys)
        print(f"{name}: {'FAILED: ' + failure if failure else 'passed'}")
        failures += failure is not None
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
