#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Windows build on a console, typed into as a person types.

    console_typing.py EMULATOR... CONSOLE_MODE.EXE PROGRAM.EXE

Runs the program under Wine on a pseudo-terminal, which Wine turns into the
program's console, once for each case, from a batch file that then reads
the next line of the same console (`set /p`) as the next program would.
Waits for the whole report, types the case's keys up to Enter and checks
that the program is still waiting, then types Enter and a line more, and
checks that the program ended with status 0 and no error line, and that the
next reader got the line typed after Enter.

The same, Enter alone and keys then Enter, with the console out of line
mode, as a program run before may leave it (CONSOLE_MODE.EXE runs the
program with the console's input in a mode without ENABLE_LINE_INPUT, 0x2,
then puts it back): the program reads key by key, and Enter ends its wait.

Then, once, counts the program's writes on the console: every write
statement goes out at once there, each listing line in a write of its own
(off a console the listing waits in the program's buffer). Wine's relay
trace, limited to WriteFile in the test prefix's registry, shows each call.
"""

import os
import subprocess
import pty
import re
import sys
import tempfile
import time

from terminal_cases import CaseTable, read_available, run

# Keys as a terminal sends them: Enter is a carriage return, Ctrl+J a line
# feed, Ctrl+D, Ctrl+V and Ctrl+Z their control bytes. A Windows console takes
# all but Enter as characters of the line; Ctrl+Z, Enter is the end of input.
# Each case's keys are typed before its Enter.
CASES = {
    "Enter": b"",
    "TextThenEnter": b"some words",
    "CtrlJThenEnter": b"\n",
    "CtrlJInsideTheLine": b"ab\ncd",
    "CtrlDAndCtrlVInsideTheLine": b"ab\x04cd\x16ef",
    "CtrlZThenEnter": b"\x1a",
}

# Console input modes without line input: none at all, processed input
# alone, processed input and echo (0x7 less line input), virtual terminal
# input alone.
RAW_MODES = {"Raw": "0", "ProcessedOnly": "1", "ProcessedAndEcho": "5",
             "VirtualTerminalOnly": "200"}
RAW_KEYS = {"Enter": b"", "TextThenEnter": b"some words"}

ENTER = b"\r"
TYPED_AHEAD = b"typed ahead"

REPORT_TIMEOUT = 60
EXIT_TIMEOUT = 30
# Long enough for a program that took the keys for a line to have ended.
GRACE = 1.0

# The program, then the next reader of the console.
BATCH = """@echo off\r
{start}"{program}"\r
set STATUS=%ERRORLEVEL%\r
set /p LEFT=\r
echo status:[%STATUS%] left:[%LEFT%]\r
"""
RESULT = re.compile(rb"status:\[(\d+)\] left:\[([^\]\r\n]*)\]")


def windows_path(path):
    """A Unix path as Wine's programs see it: drive Z: is the Unix root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def watch(terminal, screen, seconds, until):
    """Adds what the terminal shows to `screen` for up to `seconds`, until
    `until(screen)` holds or the terminal closes; returns the screen."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not until(screen):
        chunk = read_available(terminal, 0.2)
        if chunk == b"":
            break
        screen += chunk or b""
    return screen


def run_case(emulator, batch, keys):
    child, terminal = pty.fork()
    if child == 0:
        command = emulator + ["cmd", "/c", windows_path(batch)]
        os.execvp(command[0], command)
    try:
        return check_case(child, terminal, keys)
    finally:
        if os.waitpid(child, os.WNOHANG) == (0, 0):
            os.kill(child, 9)
            os.waitpid(child, 0)
        os.close(terminal)


def check_case(child, terminal, keys):
    # The report ends in a number after the last listing line; the screen is
    # quiet once the program waits.
    screen = watch(terminal, b"", REPORT_TIMEOUT, lambda s: b"Massiv[50]=" in s)
    if b"Massiv[50]=" not in screen:
        return f"no whole report within {REPORT_TIMEOUT} s: {screen[-200:]!r}"
    screen = watch(terminal, screen, 0.5, lambda s: False)
    os.write(terminal, keys)
    screen = watch(terminal, screen, GRACE, lambda s: RESULT.search(s) is not None)
    if RESULT.search(screen) or os.waitpid(child, os.WNOHANG) != (0, 0):
        return f"ended before Enter: {screen[-200:]!r}"
    os.write(terminal, ENTER + TYPED_AHEAD + ENTER)
    screen = watch(terminal, screen, EXIT_TIMEOUT, lambda s: RESULT.search(s) is not None)
    found = RESULT.search(screen)
    if found is None:
        return f"still waiting {EXIT_TIMEOUT} s after Enter: {screen[-200:]!r}"
    status, left = found.groups()
    if status != b"0" or b"array-report:" in screen:
        return f"exit status {status.decode()}: {screen[-200:]!r}"
    if left != TYPED_AHEAD:
        return f"the next reader got {left!r}, not {TYPED_AHEAD!r}"
    return None


RELAYED_WRITE = re.compile(rb"^([0-9a-f]+):Call KERNEL32\.WriteFile\([0-9a-f]+,[0-9a-f]+,([0-9a-f]+),",
                           re.MULTILINE)
LISTED = re.compile(rb"Massiv\[(\d+)\]=(\d+)")
HEADER = "Элементы массива из случайных чисел:"


def writes_by_thread(log):
    """The sizes of the WriteFile calls in a relay log, by thread."""
    writes = {}
    for thread, size in RELAYED_WRITE.findall(log):
        writes.setdefault(thread, []).append(int(size, 16))
    return writes


def check_console_writes(emulator, program, folder):
    relay_setting = ["reg", "add", "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude",
                     "/d", "KERNEL32.WriteFile", "/f"]
    subprocess.run(emulator + relay_setting, capture_output=True, check=True)
    log_path = os.path.join(folder, "relay.log")
    child, terminal = pty.fork()
    if child == 0:
        log = os.open(log_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.dup2(log, 2)
        # The emulator ends in Wine's loader; the setting goes just before it.
        command = emulator[:-1] + ["env", "WINEDEBUG=+relay"] + emulator[-1:] + [program]
        os.execvp(command[0], command)
    try:
        screen = watch(terminal, b"", REPORT_TIMEOUT, lambda s: b"Massiv[50]=" in s)
        screen = watch(terminal, screen, 0.5, lambda s: False)
        os.write(terminal, ENTER)
        watch(terminal, screen, EXIT_TIMEOUT, lambda s: False)
    finally:
        if os.waitpid(child, os.WNOHANG) == (0, 0):
            os.kill(child, 9)
            os.waitpid(child, 0)
        os.close(terminal)
    listing = [len(b"Massiv[%s]=%s" % pair) + 2 for pair in LISTED.findall(screen)]
    if len(listing) != 50:
        return f"{len(listing)} listing lines on the screen: {screen[-200:]!r}"
    with open(log_path, "rb") as log:
        writes = writes_by_thread(log.read())
    # The header's letters one by one, its line break, then each listing line.
    expected = [1] * len(HEADER) + [2] + listing
    for sizes in writes.values():
        if sizes[:len(expected)] == expected:
            return None
    return f"no thread wrote {expected[:40]}...; the writes were {writes}"


class ConsoleTyping(CaseTable):
    emulator = []
    console_mode = ""
    program = ""

    def test_typed_keys(self):
        with tempfile.TemporaryDirectory() as folder:
            def batch_file(name, start):
                path = os.path.join(folder, name + ".bat")
                with open(path, "w", encoding="ascii", newline="") as file:
                    file.write(BATCH.format(start=start, program=windows_path(self.program)))
                return path

            batch = batch_file("then-next-reader", "")
            # name: (the check, its arguments)
            cases = {name: (run_case, self.emulator, batch, keys) for name, keys in CASES.items()}
            for mode_name, mode in RAW_MODES.items():
                raw_batch = batch_file(mode_name, f'"{windows_path(self.console_mode)}" {mode} ')
                for name, keys in RAW_KEYS.items():
                    cases[f"{name}OutOfLineMode{mode_name}"] = (run_case, self.emulator, raw_batch,
                                                                keys)
            cases["EveryStatementAtOnceOnTheConsole"] = (check_console_writes, self.emulator,
                                                         self.program, folder)
            self.check_cases(cases, lambda check, *arguments: check(*arguments))


def main():
    if len(sys.argv) < 4:
        print("usage: console_typing.py EMULATOR... CONSOLE_MODE.EXE PROGRAM.EXE", file=sys.stderr)
        return 2
    ConsoleTyping.emulator = sys.argv[1:-2]
    ConsoleTyping.console_mode, ConsoleTyping.program = sys.argv[-2], sys.argv[-1]
    return run(ConsoleTyping)


if __name__ == "__main__":
    sys.exit(main())
