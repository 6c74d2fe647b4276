#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Windows build under Wine, its standard input a Unix pipe or socket.

    wine_unix_input.py EMULATOR... PROGRAM.EXE

A shell that pipes into a Windows program under Wine (`printf abc | wine
array-report.exe`) hands it a Unix pipe, which Wine shows the program as a
pipe that cannot be peeked into; a Unix socket comes over the same way. For
each case the input is written and ended before the program starts; the
program must end with status 0 and no error line within a few seconds, and
the next reader of the input must get all that followed the first line.
"""

import os
import socket
import subprocess
import sys

from terminal_cases import CaseTable, run

# Wine starts a program in about a second here; the input is all there and
# ended before it starts, so anything longer is a wait that never ends.
LIMIT = 10

CASES = {
    # name: (what the input is, its bytes, what the next reader gets)
    "UnixPipeWithoutALineFeed": ("pipe", b"abc", b""),
    "EmptyUnixPipe": ("pipe", b"", b""),
    "UnixPipeTwoLines": ("pipe", b"first\nsecond\n", b"second\n"),
    "UnixSocketWithoutALineFeed": ("socket", b"abc", b""),
    "EmptyUnixSocket": ("socket", b"", b""),
    "UnixSocketTwoLines": ("socket", b"first\nsecond\n", b"second\n"),
}


def ended_input(kind, data):
    """The child's end of an input holding `data` whose writer has gone."""
    if kind == "pipe":
        read_end, write_end = os.pipe()
        os.write(write_end, data)
        os.close(write_end)
        return read_end
    child_end, writer = socket.socketpair()
    writer.sendall(data)
    writer.close()
    return child_end.detach()


def read_rest(descriptor):
    rest = b""
    while chunk := os.read(descriptor, 65536):
        rest += chunk
    return rest


def run_case(command, kind, data, left):
    descriptor = ended_input(kind, data)
    try:
        result = subprocess.run(command, stdin=descriptor, capture_output=True,
                                timeout=LIMIT, check=False)
    except subprocess.TimeoutExpired:
        os.close(descriptor)
        return f"still running {LIMIT} s after its input ended"
    rest = read_rest(descriptor)
    os.close(descriptor)
    if result.returncode != 0 or result.stderr:
        return f"exit status {result.returncode}: {result.stderr!r}"
    if b"Massiv[50]=" not in result.stdout:
        return f"no whole report: {result.stdout[-200:]!r}"
    if rest != left:
        return f"the next reader got {rest!r}, not {left!r}"
    return None


class WineUnixInput(CaseTable):
    command = []

    def test_unix_inputs(self):
        self.check_cases(CASES, lambda *case: run_case(self.command, *case))


def main():
    command = sys.argv[1:]
    if len(command) < 2:
        print("usage: wine_unix_input.py EMULATOR... PROGRAM.EXE", file=sys.stderr)
        return 2
    WineUnixInput.command = command
    return run(WineUnixInput)


if __name__ == "__main__":
    sys.exit(main())
