#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The `run` target of a Windows build tree leaves the terminal as it was.

    windows_run_terminal.py CMAKE BUILD_TREE RUN_SCRIPT PROGRAM.EXE

Starts the run on a pseudo-terminal the way an interactive shell starts a
command: in a session of its own on that terminal, the command a job in the
foreground, the terminal taken back the moment the job's leader ends. Types
the keys of each case, then compares `stty -g` with what it was before and
checks the status the run ended with. Ctrl+C and Enter go through
`cmake --build BUILD_TREE --target run` under Wine; a Wine that changes the
terminal's settings and fails is a stand-in loader given to RUN_SCRIPT.
Ctrl+Z, which stops the whole job, wants a shell with job control:
run_job_control.py.
"""

import os
import pty
import signal
import subprocess
import sys
import shutil
import tempfile
import time

from terminal_cases import CaseTable, read_available, read_until, run

REPORT_TIMEOUT = 60
EXIT_TIMEOUT = 30
# The report's last listing line; Wine's console draws the screen with
# escape sequences between the words.
LAST_LISTING_LINE = b"Massiv[50]="


def stty_settings(device):
    return subprocess.run(["stty", "-g"], stdin=device, capture_output=True, text=True,
                          check=True).stdout.strip()


def run_as_shell_job(terminal_name, command):
    """In a child: a session on the terminal whose foreground job is
    `command`; exits with the job's status once every process of the job has
    ended (at most EXIT_TIMEOUT seconds later)."""
    os.setsid()
    device = os.open(terminal_name, os.O_RDWR)  # the session's controlling terminal
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    job = os.fork()
    if job == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(device, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        for standard in (0, 1, 2):
            os.dup2(device, standard)
        # The job's leader stands for `cmake --workflow`, which a person
        # types: it ends at once on Ctrl+C, while the build it started goes
        # on, so the shell has the terminal back before the run is over.
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        worker = os.fork()
        if worker == 0:
            os.execvp(command[0], command)
        _, status = os.waitpid(worker, 0)
        os._exit(os.waitstatus_to_exitcode(status) & 0xFF)
    try:
        os.setpgid(job, job)
    except PermissionError:  # the job has already exec'd, so its group is set
        pass
    _, status = os.waitpid(job, 0)
    os.tcsetpgrp(device, os.getpgrp())
    deadline = time.monotonic() + EXIT_TIMEOUT
    while time.monotonic() < deadline:
        try:
            os.killpg(job, 0)
        except ProcessLookupError:
            break
        time.sleep(0.1)
    code = os.waitstatus_to_exitcode(status)
    os._exit(128 - code if code < 0 else code)


def run_case(command, keys):
    """Returns (the screen, the status, stty -g before, stty -g after)."""
    controller, device = pty.openpty()
    terminal_name = os.ttyname(device)
    before = stty_settings(device)
    shell = os.fork()
    if shell == 0:
        os.close(controller)
        run_as_shell_job(terminal_name, command)
    os.close(device)
    screen = b""
    if keys:
        screen, ready = read_until(controller, lambda s: LAST_LISTING_LINE in s, REPORT_TIMEOUT)
        # The screen stays quiet once the program waits.
        while (chunk := read_available(controller, 0.5)):
            screen += chunk
        if not ready:
            os.kill(shell, signal.SIGKILL)
            raise TimeoutError(f"no whole report within {REPORT_TIMEOUT} s: {screen[-300:]!r}")
        os.write(controller, keys)
    # Until every process has closed the terminal: what comes after the
    # run's end counts too.
    screen, _ = read_until(controller, lambda s: False, 2 * EXIT_TIMEOUT, screen)
    _, status = os.waitpid(shell, 0)
    device = os.open(terminal_name, os.O_RDWR | os.O_NOCTTY)
    after = stty_settings(device)
    os.close(device)
    os.close(controller)
    return screen, os.waitstatus_to_exitcode(status), before, after


def stand_in_wine(folder):
    """A loader that changes the terminal's settings as Wine's console does,
    then fails to start the program, and a prefix it needs no setting up of."""
    loader = os.path.join(folder, "wine")
    with open(loader, "w", encoding="ascii") as script:
        script.write("#!/bin/sh\nstty raw -echo </dev/tty\necho 'wine: could not load program'\nexit 3\n")
    os.chmod(loader, 0o755)
    prefix = os.path.join(folder, "prefix")
    os.mkdir(prefix)
    open(os.path.join(prefix, "system.reg"), "w", encoding="ascii").close()
    return loader, prefix


def check(command, keys, expected_status):
    screen, status, before, after = run_case(command, keys)
    if after != before:
        failure = f"stty -g was {before}, is {after}"
    elif status != expected_status:
        failure = f"exit status {status}, not {expected_status}"
    elif b"stty:" in screen:
        failure = "stty failed"
    else:
        return None
    return f"{failure}: {screen[-300:]!r}"


class WindowsRunTerminal(CaseTable):
    arguments = []

    def test_each_end_of_a_run(self):
        cmake, tree, script, program = self.arguments
        run_target = [cmake, "--build", tree, "--target", "run"]
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        loader, prefix = stand_in_wine(folder)
        failing_wine = ["sh", script, program, loader, f"WINEPREFIX={prefix}"]
        # name: (command, keys typed once the report is shown, exit status)
        cases = {
            "CtrlC": (run_target, b"\x03", 130),
            "Enter": (run_target, b"\r", 0),
            "WineChangesTheTerminalAndFails": (failing_wine, b"", 3),
        }
        self.check_cases(cases, check)


def main():
    if len(sys.argv) != 5:
        print("usage: windows_run_terminal.py CMAKE BUILD_TREE RUN_SCRIPT PROGRAM.EXE", file=sys.stderr)
        return 2
    WindowsRunTerminal.arguments = sys.argv[1:]
    return run(WindowsRunTerminal)


if __name__ == "__main__":
    sys.exit(main())
