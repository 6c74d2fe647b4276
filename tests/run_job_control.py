#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The `run` target stops, continues and ends as any command run from a shell.

    run_job_control.py CMAKE BUILD_TREE [wine]

Starts an interactive bash with job control on a pseudo-terminal and types
into it, as a person does, `cmake --build BUILD_TREE --target run </dev/null`
(the input that `cmake --workflow` gives its steps), then the keys of each
case once the report is shown, then `echo "status=$?"`: Ctrl+Z stops the
whole run, the shell says so, `fg` continues it and Enter ends it with 0;
Ctrl+C ends it with a status that is not 0; Enter, or a typed line, ends it
with 0. The terminal's settings (`stty -g`) are what they were before.

With `wine`, for a Windows build tree: Wine's console does not set the
terminal back to its own mode after `fg`, so that Enter reaches it as
Ctrl+J and the program waits on; the stopped and continued run is ended
by Ctrl+C there.
"""

import os
import pty
import re
import signal
import sys
import time

from terminal_cases import CaseTable, read_until, run

REPORT_TIMEOUT = 60
STEP_TIMEOUT = 20
PROMPT = b"run-test$ "
# The report's last listing line; Wine's console draws the screen with
# escape sequences between the words of the last line.
LAST_LISTING_LINE = b"Massiv[50]="
STATUS = re.compile(rb"status=(\d+)")


def tail(screen):
    """The end of the screen, as text."""
    return repr(screen[-400:].decode("utf-8", errors="replace"))


class Shell:
    """bash -i on a pseudo-terminal of its own, its prompt PROMPT."""

    def __init__(self):
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8",
                       "TERM": "dumb", "PS1": PROMPT.decode(), "HOME": os.environ.get("HOME", "/")}
        # Where a coverage build's programs write their counts.
        if "LLVM_PROFILE_FILE" in os.environ:
            environment["LLVM_PROFILE_FILE"] = os.environ["LLVM_PROFILE_FILE"]
        self.pid, self.terminal = pty.fork()
        if self.pid == 0:
            os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], environment)
        self.screen = b""
        self.wait_for(lambda s: s.endswith(PROMPT), "the first prompt")

    def wait_for(self, done, what, timeout=STEP_TIMEOUT):
        start = len(self.screen)
        self.screen, ok = read_until(self.terminal, lambda s: done(s[start:]), timeout, self.screen)
        if not ok:
            raise TimeoutError(f"no {what} within {timeout} s: {tail(self.screen)}")

    def settle(self, seconds):
        """Adds what the terminal shows over the next `seconds`."""
        self.screen, _ = read_until(self.terminal, lambda s: False, seconds, self.screen)

    def type(self, keys):
        os.write(self.terminal, keys)

    def command(self, line):
        """Types the line; returns once the shell prompts again."""
        self.type(line + b"\r")
        self.wait_for(lambda s: s.rstrip().endswith(PROMPT.rstrip()), f"prompt after {line!r}")

    def last_status(self):
        start = len(self.screen)
        self.command(b'echo "status=$?"')
        found = STATUS.search(self.screen[start:])
        if not found:
            raise RuntimeError(f"no status shown: {tail(self.screen)}")
        return int(found.group(1))

    def close(self):
        """Ends every process of the shell's session, the shell and each of
        its jobs, which job control puts in a process group of its own: a
        case that fails or times out leaves nothing running."""
        os.close(self.terminal)
        end_session(self.pid)
        os.waitpid(self.pid, 0)


def runs(pid):
    """Whether the process runs still: gone or a zombie, it does not."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            return stat.read().rsplit(b")", 1)[1].split()[0] not in (b"Z", b"X")
    except (OSError, IndexError):
        return False


def end_session(leader):
    """Kills every process of the session that `leader` leads until none is
    left, any process group it is in."""
    while True:
        left = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                if os.getsid(int(name)) == leader and runs(int(name)):
                    left.append(int(name))
            except OSError:  # gone meanwhile
                pass
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        time.sleep(0.05)


def check(cmake, tree, keys, expect_zero, stops):
    shell = Shell()
    try:
        settings_start = len(shell.screen)
        shell.command(b"stty -g")
        before = shell.screen[settings_start:]
        shell.type(f"'{cmake}' --build '{tree}' --target run </dev/null\r".encode())
        shell.wait_for(lambda s: LAST_LISTING_LINE in s, "whole report", REPORT_TIMEOUT)
        # The program is waiting once the screen is quiet.
        shell.settle(1)
        if stops:
            shell.type(b"\x1a")
            shell.wait_for(lambda s: b"Stopped" in s and s.rstrip().endswith(PROMPT.rstrip()),
                           "report that the job stopped")
            # Still stopped, not ended, once the shell has said so.
            shell.settle(1)
            jobs_start = len(shell.screen)
            shell.command(b"jobs")
            if b"Stopped" not in shell.screen[jobs_start:]:
                return f"the run did not stay a stopped job: {tail(shell.screen)}"
            shell.type(b"fg\r")
            shell.wait_for(lambda s: b"--target run" in s, "fg's line")
            shell.settle(0.5)
        shell.type(keys)
        shell.wait_for(lambda s: s.rstrip().endswith(PROMPT.rstrip()), "prompt after the run")
        # Ninja may still be writing its last line after the prompt.
        shell.settle(0.5)
        status = shell.last_status()
        if (status == 0) != expect_zero:
            return f"status {status}: {tail(shell.screen)}"
        settings_start = len(shell.screen)
        shell.command(b"stty -g")
        if shell.screen[settings_start:] != before:
            return f"stty -g was {before!r}, is {shell.screen[settings_start:]!r}"
        return None
    finally:
        shell.close()


class RunJobControl(CaseTable):
    arguments = []

    def test_each_end_of_a_run(self):
        cmake, tree = self.arguments[:2]
        # name: (keys typed while the program waits, whether the status is 0,
        # whether Ctrl+Z and fg come first)
        if self.arguments[2:]:
            stopped = {"CtrlZThenFgThenCtrlC": (b"\x03", False, True)}
        else:
            stopped = {"CtrlZThenFgThenEnter": (b"\r", True, True)}
        cases = {
            **stopped,
            "CtrlC": (b"\x03", False, False),
            "Enter": (b"\r", True, False),
            "TypedLineThenEnter": (b"some text\r", True, False),
        }
        self.check_cases({name: (cmake, tree) + case for name, case in cases.items()}, check)


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["wine"]):
        print("usage: run_job_control.py CMAKE BUILD_TREE [wine]", file=sys.stderr)
        return 2
    RunJobControl.arguments = sys.argv[1:]
    return run(RunJobControl)


if __name__ == "__main__":
    sys.exit(main())
