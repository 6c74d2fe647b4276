#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The installed program and viewer, run as their manual pages say.

    installed_viewer.py BINDIR

Runs `array-report 2>&1 | view-cp866` from BINDIR (an install tree's bin,
or /usr/bin after the .deb is installed) in bash with `set -o pipefail` on
a pseudo-terminal in a UTF-8 locale, as a person types it, once for each
case: the report must read in UTF-8 while the program waits, and the pipe
must end with the program's exit status.
"""

import os
import pty
import signal
import sys
import time

from terminal_cases import CaseTable, read_available, read_until, run

HEADER = "Элементы массива из случайных чисел:"
LAST_LINE = "Максимальный элемент массива: "
REPORT_TIMEOUT = 20
EXIT_TIMEOUT = 10


def is_whole_report(screen):
    """The header, fifty listing lines and the start of the last line, in UTF-8."""
    text = screen.decode("utf-8", errors="replace")
    return HEADER in text and "Massiv[50]=" in text and LAST_LINE in text


def run_case(bindir, keys, input_is_directory):
    """Runs the pair; returns (screen, exit status) or raises on a timeout."""
    environment = {"PATH": f"{bindir}:/usr/bin:/bin", "LC_ALL": "C.UTF-8", "TERM": "xterm"}
    # Where a coverage build's programs write their counts.
    if "LLVM_PROFILE_FILE" in os.environ:
        environment["LLVM_PROFILE_FILE"] = os.environ["LLVM_PROFILE_FILE"]
    child, terminal = pty.fork()
    if child == 0:
        if input_is_directory:
            directory = os.open("/", os.O_RDONLY)
            os.dup2(directory, 0)
        os.execvpe("bash", ["bash", "-c", "set -o pipefail; array-report 2>&1 | view-cp866"],
                   environment)
    screen, whole = read_until(terminal, is_whole_report, REPORT_TIMEOUT)
    if not whole:
        os.killpg(child, 9)
        raise TimeoutError(f"no whole report within {REPORT_TIMEOUT} s: {screen[-200:]!r}")
    if keys:
        # The program waits for its line before the keys come.
        chunk = read_available(terminal, 0.3)
        screen += chunk or b""
        if chunk == b"" or os.waitpid(child, os.WNOHANG)[0]:
            raise RuntimeError(f"ended before any key was typed: {screen[-200:]!r}")
        os.write(terminal, keys)
    deadline = time.monotonic() + EXIT_TIMEOUT
    while True:
        chunk = read_available(terminal, 0.5)
        screen += chunk or b""
        finished, status = os.waitpid(child, os.WNOHANG)
        if finished:
            break
        if time.monotonic() > deadline:
            os.killpg(child, 9)
            raise TimeoutError(f"still running {EXIT_TIMEOUT} s after the keys")
    while (chunk := read_available(terminal, 0.1)):
        screen += chunk
    os.close(terminal)
    return screen.decode("utf-8", errors="replace"), os.waitstatus_to_exitcode(status)


# name: (keys typed after the report, standard input a directory,
#        exit status, the line the screen must end with)
CASES = {
    "EnterEndsItWithStatus0": (b"\r", False, 0, None),
    # bash ends by the signal that ended its pipe, as a shell needs to stop
    # a list.
    "CtrlCEndsItByTheProgramsSignal": (b"\x03", False, -signal.SIGINT, None),
    "AFailedReadEndsItWithStatus1": (
        b"", True, 1, "array-report: read error: Is a directory"),
}


def check(bindir, keys, input_is_directory, expected_status, expected_line):
    screen, status = run_case(bindir, keys, input_is_directory)
    # The program ends its lines with CR LF, which the terminal shows as
    # CR CR LF.
    lines = screen.replace("\r", "").split("\n")
    if not any(line == HEADER for line in lines):
        return f"no readable header line: {screen[:200]!r}"
    if status != expected_status:
        return f"exit status {status}, not {expected_status}: {screen[-200:]!r}"
    # A failure line comes after the whole report, as the program wrote it;
    # the report's last line has no line break of its own.
    if expected_line and not lines[-2].endswith(expected_line):
        return f"does not end with {expected_line!r}: {screen[-200:]!r}"
    return None


class InstalledViewer(CaseTable):
    bindir = ""

    def test_as_the_manual_pages_say(self):
        self.check_cases(CASES, lambda *case: check(self.bindir, *case))


def main():
    if len(sys.argv) != 2:
        print("usage: installed_viewer.py BINDIR", file=sys.stderr)
        return 2
    InstalledViewer.bindir = os.path.abspath(sys.argv[1])
    return run(InstalledViewer)

if __name__ == "__main__":
    sys.exit(main())
