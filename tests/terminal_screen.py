# SPDX-License-Identifier: MIT
"""Reading what a pseudo-terminal shows, for the tests that type into one."""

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
