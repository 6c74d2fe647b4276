#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What a wait of the Windows build costs under Wine, measured from Linux.

    wine_wait_cost.py EMULATOR... ARRAY_REPORT_WINE_WAIT.EXE

The emulator's command line names the prefix (WINEPREFIX=...), as
cmake/wine.cmake writes it. For each case, array_report_wine_wait.exe keeps
the program waiting WAIT seconds on a pipe in no-wait mode: for its line on
its input, or for the reader of its full output. Each read or write then
says "nothing yet" at once, and only the program's pause after each keeps it
from a spin. Under Wine the processor time that Windows reports for the
program (GetProcessTimes, which WaitProcessorTimeTest reads) leaves a spin
under budget: each read or write is a request to the Wine server, which does
much of the work and is billed for it. So the cost counted here is the
program's and its Wine server's together, as Linux counts them: the
program's for the whole of its run (this script adopts the orphaned Wine
processes, PR_SET_CHILD_SUBREAPER, and reaps the program itself), and the
server's over the helper's run, from /proc/PID/schedstat. The server serves
every program of the prefix, so no other test may run meanwhile
(RUN_SERIAL).

The budget, a twentieth of the wait, lies far above what a wait that sleeps
costs the two of them and far below what a spin (the pause after "nothing
yet" taken out) costs, and load moves neither across it.
"""

import ctypes
import os
import subprocess
import sys
import time
import unittest

from terminal_cases import CaseTable, run

WAIT = 6  # seconds
BUDGET = WAIT / 20  # seconds of processor time
# The helper's limit: the wait, Wine's start and a slow reader's time.
LIMIT = WAIT + 60

CASES = {
    # name: (what waits)
    "ReadsOfAnEmptyNoWaitPipe": ("input",),
    "WritesToAFullNoWaitPipe": ("output",),
}

PR_SET_CHILD_SUBREAPER = 36


def adopt_orphans():
    """Makes this process the parent of every orphaned descendant: Wine
    starts each Windows process through a child that exits at once."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl PR_SET_CHILD_SUBREAPER")


def wine_prefix(command):
    for word in command:
        if word.startswith("WINEPREFIX="):
            return word[len("WINEPREFIX="):]
    raise RuntimeError("the emulator's command names no WINEPREFIX")


def server_of(prefix):
    """The process id of the Wine server of `prefix`, or None: it works in a
    folder named for the prefix's device and inode."""
    status = os.stat(prefix)
    folder = f"server-{status.st_dev:x}-{status.st_ino:x}"
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm", encoding="ascii") as comm:
                if not comm.read().startswith("wineserver"):
                    continue
            if os.path.basename(os.readlink(f"/proc/{entry}/cwd")) == folder:
                return int(entry)
        except OSError:
            continue  # gone, or not ours to look at
    return None


def processor_seconds(pid):
    """The processor time a running process has had, from its schedstat."""
    with open(f"/proc/{pid}/schedstat", encoding="ascii") as schedstat:
        return int(schedstat.read().split()[0]) / 1e9


def skip_without_schedstat():
    """A kernel built without scheduler statistics keeps no schedstat, and
    nothing else tells a running server's processor time."""
    if not os.path.exists(f"/proc/{os.getpid()}/schedstat"):
        raise unittest.SkipTest("this kernel keeps no /proc/PID/schedstat, from which the "
                                "Wine server's processor time is read")


def is_the_program(pid):
    """Whether the process is the Windows build, which Wine names by its path."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return b"array-report.exe" in cmdline.read()
    except OSError:
        return False


def parent_of(pid):
    """The parent's process id, from /proc/PID/stat; None where it is gone."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as stat:
            return int(stat.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


def run_case(command, prefix, where):
    helper = subprocess.Popen(command + [where, str(WAIT)], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
    server = None
    server_start = 0.0
    programs = set()  # the program's process, seen while it runs
    spent = {}  # processor seconds of each reaped process but the helper
    deadline = time.monotonic() + LIMIT
    while True:
        if server is None:
            server = server_of(prefix)
            if server is not None:
                server_start = processor_seconds(server)
        pid, _, usage = os.wait4(-1, os.WNOHANG)
        if pid == 0:
            if time.monotonic() > deadline:
                helper.kill()
                return f"still running after {LIMIT} s"
            programs.update(p for p in os.listdir("/proc") if p.isdigit() and
                            os.getpid() == parent_of(p) and is_the_program(p))
            time.sleep(0.02)
            continue
        if pid == helper.pid:
            break
        spent[pid] = usage.ru_utime + usage.ru_stime
    if server is None:
        return "no Wine server of the prefix was seen"
    server_spent = processor_seconds(server) - server_start
    reap_what_has_ended(spent)
    said = helper.stdout.read().decode(errors="replace").strip()
    if helper.wait() != 0:
        return f"the helper failed: {said}"
    program = sum(spent.get(int(p), 0.0) for p in programs)
    if not programs or not all(int(p) in spent for p in programs):
        return f"the program's own process was not seen to end (seen: {sorted(programs)})"
    cost = program + server_spent
    print(f"  {where}: {WAIT} s waited; the program {program * 1000:.0f} ms, the server "
          f"{server_spent * 1000:.0f} ms of processor time", flush=True)
    if cost >= BUDGET:
        return (f"the program and its Wine server spent {cost * 1000:.0f} ms of processor "
                f"time in a {WAIT} s wait, over the budget of {BUDGET * 1000:.0f} ms: a spin")
    return None


def reap_what_has_ended(spent):
    """Reaps the adopted processes that have ended by now, and no others: the
    services Wine starts with its server stay."""
    while True:
        try:
            pid, _, usage = os.wait4(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return
        spent[pid] = usage.ru_utime + usage.ru_stime


class WineWaitCost(CaseTable):
    command = []

    def test_wait_costs(self):
        skip_without_schedstat()
        prefix = wine_prefix(self.command)
        self.check_cases(CASES, lambda *case: run_case(self.command, prefix, *case))


def main():
    command = sys.argv[1:]
    if len(command) < 2:
        print("usage: wine_wait_cost.py EMULATOR... ARRAY_REPORT_WINE_WAIT.EXE", file=sys.stderr)
        return 2
    adopt_orphans()
    WineWaitCost.command = command
    return run(WineWaitCost)


if __name__ == "__main__":
    sys.exit(main())
