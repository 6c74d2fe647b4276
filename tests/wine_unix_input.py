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

A long line comes on a Unix pipe too, as the pipe rows of the Windows suite's
LongLineTest give it on Linux: read a byte per read, discarded in constant
memory. Under Wine a Windows pipe is the Wine server's, which answers each of
those reads, and a line of that length takes minutes there; a shell's pipe
is read with plain read(2).
"""

import contextlib
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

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


@contextlib.contextmanager
def started(command, stdin, stdout, stderr):
    """The process of `command`, in a session of its own: it leads the
    process group of the emulator's wrapper, Wine's loader, the program that
    the loader becomes and whatever they start. However the case ends, the
    whole group is killed as the block ends, and only then is the leader
    waited for, so that its id, the group's, is no other's until the kill.
    Wine's server and services, which every case shares, leave the group as
    they start."""
    process = subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=stderr,
                               start_new_session=True)
    try:
        yield process
    finally:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def has_ended(process):
    """Whether `process` has ended, left unwaited for (see started)."""
    return os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None


def run_case(command, kind, data, left):
    descriptor = ended_input(kind, data)
    try:
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            with started(command, descriptor, out, err) as process:
                deadline = time.monotonic() + LIMIT
                while not has_ended(process):
                    if time.monotonic() > deadline:
                        return f"still running {LIMIT} s after its input ended"
                    time.sleep(0.01)
            rest = read_rest(descriptor)
            out.seek(0)
            err.seek(0)
            stdout, stderr = out.read(), err.read()
    finally:
        os.close(descriptor)
    if process.returncode != 0 or stderr:
        return f"exit status {process.returncode}: {stderr!r}"
    if b"Massiv[50]=" not in stdout:
        return f"no whole report: {stdout[-200:]!r}"
    if rest != left:
        return f"the next reader got {rest!r}, not {left!r}"
    return None


# The long line, as long as the Windows suite's LongLineTest/Pipe row's; its
# time limit from the pace of a line a sixteenth as long, read just before,
# with room for the machine to grow four times slower, never under four
# minutes; and the most the program's peak may grow over an empty line's,
# in KiB: holding the line would show.
LONG_LINE = 3 << 19
PACE_SHARE = 16
PACE_ROOM = 4
LEAST_LONG_LINE_LIMIT = 240
MEMORY_ROOM_KIB = 1024

LISTING = re.compile(rb"Massiv\[([0-9]+)\]=([0-9]|[1-4][0-9])\r\n")


def is_whole_report(out):
    """Whether `out` is, to the byte, the report of the 50 values it lists,
    each from 0 to 49 at positions 1 to 50."""
    header = "Элементы массива из случайных чисел:".encode("cp866") + b"\r\n"
    listing = LISTING.findall(out)
    values = [int(value) for _, value in listing]
    if [int(position) for position, _ in listing] != list(range(1, 51)):
        return False
    largest = max(values)
    report = "Максимальный элемент массива: ".encode("cp866") + str(largest).encode()
    if values.count(largest) == 1:
        report += " его индекс - ".encode("cp866") + str(values.index(largest) + 1).encode()
    else:
        report += ("генератор случайных чисел дал несколько максимальных элементов в массиве"
                   .encode("cp866"))
    lines = b"".join(b"Massiv[%d]=%d\r\n" % (position, value)
                     for position, value in enumerate(values, 1))
    return out == header + lines + report


def feed(descriptor, filler, text, delay):
    """After `delay` seconds writes `filler` bytes of x, in pieces, then
    `text`, and closes."""
    piece = b"x" * 65536
    try:
        time.sleep(delay)
        while filler > 0:
            filler -= os.write(descriptor, piece[:min(filler, len(piece))])
        os.write(descriptor, text)
    except BrokenPipeError:
        pass  # the program ended early: its result says so
    finally:
        os.close(descriptor)


def program_in(session):
    """The process of the Windows build in `session`, or None: Wine names
    it by the program's file."""
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm", encoding="ascii", errors="replace") as comm:
                name = comm.read()
        except OSError:
            continue  # not a process, or gone
        if int(fields[3]) == session and name.startswith("array-report"):
            return int(entry)
    return None


def peak_kib(pid):
    """The most memory the process has held so far (VmHWM), in KiB, as Wine
    reports it to Windows programs; 0 once it has gone."""
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_fed(command, filler, limit, delay=0.0):
    """Runs the program with `filler` bytes of x, a line feed and b"rest\n"
    on a Unix pipe, written after `delay` seconds; returns its exit status,
    the most memory it was seen to hold while it ran, in KiB (0 if never
    seen), its output and error, and what the next reader got; or raises
    TimeoutError. Its memory is sampled while it runs: a process's peak
    counted by Linux would be that of the Wine loader it started as."""
    read_end, write_end = os.pipe()
    feeder = threading.Thread(target=feed, args=(write_end, filler, b"\nrest\n", delay))
    feeder.start()
    try:
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            with started(command, read_end, out, err) as process:
                program = None
                peak = 0
                deadline = time.monotonic() + limit
                while not has_ended(process):
                    if time.monotonic() > deadline:
                        raise TimeoutError(f"still running after {limit:.0f} s")
                    program = program or program_in(process.pid)
                    if program is not None:
                        peak = max(peak, peak_kib(program))
                    time.sleep(0.01)
            rest = read_rest(read_end)
            out.seek(0)
            err.seek(0)
            return process.returncode, peak, out.read(), err.read(), rest
    finally:
        os.close(read_end)  # a feeder still writing fails at once
        feeder.join()


def run_long_line(command):
    """The checks of LongLineTest: the run ends normally, within a limit
    set by the pace, with the whole report, and the program's peak memory
    stays that of an empty line."""
    # The empty line comes late, so that the program's peak is seen while
    # it waits.
    status, baseline_kib, _, _, _ = run_fed(command, 0, LIMIT, 0.3)
    if status != 0:
        return f"exit status {status} on an empty line"
    start = time.monotonic()
    status, _, _, _, _ = run_fed(command, LONG_LINE // PACE_SHARE, LEAST_LONG_LINE_LIMIT)
    pace = time.monotonic() - start
    if status != 0:
        return f"exit status {status} on a line of {LONG_LINE // PACE_SHARE} bytes"
    limit = max(LEAST_LONG_LINE_LIMIT, pace * PACE_SHARE * PACE_ROOM)
    status, peak_kib, out, err, rest = run_fed(command, LONG_LINE, limit)
    if status != 0 or err:
        return f"exit status {status}: {err!r}"
    if not is_whole_report(out):
        return f"no whole report: {out[-200:]!r}"
    if rest != b"rest\n":
        return f"the next reader got {rest[:40]!r}, not b'rest\\n'"
    if baseline_kib == 0 or peak_kib == 0:
        return "the program's memory was never seen while it ran"
    if peak_kib >= baseline_kib + MEMORY_ROOM_KIB:
        return (f"{peak_kib} KiB at the most on a line of {LONG_LINE} bytes, "
                f"{baseline_kib} KiB on an empty line")
    return None


class WineUnixInput(CaseTable):
    command = []

    def test_unix_inputs(self):
        checks = {name: (lambda case=case: run_case(self.command, *case))
                  for name, case in CASES.items()}
        checks["UnixPipeLongLine"] = lambda: run_long_line(self.command)
        self.check_cases({name: (check,) for name, check in checks.items()}, lambda check: check())


def main():
    command = sys.argv[1:]
    if len(command) < 2:
        print("usage: wine_unix_input.py EMULATOR... PROGRAM.EXE", file=sys.stderr)
        return 2
    WineUnixInput.command = command
    return run(WineUnixInput)


if __name__ == "__main__":
    sys.exit(main())
