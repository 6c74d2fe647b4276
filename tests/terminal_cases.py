# SPDX-License-Identifier: MIT
"""What the Python tests that type into a pseudo-terminal share: reading what
it shows, and running their table of cases."""

import os
import select
import time


def read_available(descriptor, timeout):
    """What the terminal shows within `timeout` seconds: None if nothing,
    b"" once every process has closed the terminal."""
    ready, _, _ = select.select([descriptor], [], [], timeout)
    if not ready:
        return None
    try:
        return os.read(descriptor, 4096)
    except OSError:  # the other side has closed: EIO on Linux
        return b""


def read_until(descriptor, done, timeout, screen=b""):
    """Adds what the terminal shows to `screen` until done(screen) holds, the
    terminal is closed or `timeout` seconds have passed; returns the screen
    and whether done(screen) held."""
    deadline = time.monotonic() + timeout
    while not done(screen) and time.monotonic() < deadline:
        chunk = read_available(descriptor, 0.2)
        if chunk == b"":
            break
        screen += chunk or b""
    return screen, done(screen)


def run_cases(cases, check):
    """Calls check(*case) for each named case of the table, which returns
    None or what failed, or raises TimeoutError or RuntimeError; prints a
    line for each case and the count. Returns the exit status."""
    failures = 0
    for name, case in cases.items():
        try:
            failure = check(*case)
        except (TimeoutError, RuntimeError) as error:
            failure = str(error)
        print(f"{name}: {'FAILED: ' + failure if failure else 'passed'}", flush=True)
        failures += failure is not None
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0
