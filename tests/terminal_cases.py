# SPDX-License-Identifier: MIT
"""What the Python tests share: reading what a pseudo-terminal shows, and
running their table of cases, each a subtest of unittest's runner."""

import os
import select
import sys
import time
import unittest

# The exit status that tells ctest a test was skipped (its SKIP_RETURN_CODE):
# no case failed and one at least could not be run here.
SKIPPED = 77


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


class CaseTable(unittest.TestCase):
    """A test whose table of named cases is checked case by case."""

    def check_cases(self, cases, check):
        """Calls check(*case) for each named case in a subtest of its own: it
        returns None or what failed, raises (a time-out, an error), or skips
        with self.skipTest."""
        print(flush=True)  # after the runner's name of the test
        for name, case in cases.items():
            with self.subTest(name):
                failure = check(*case)
                if failure is not None:
                    self.fail(failure)
                print(f"{name}: passed", flush=True)


def run(test_case):
    """Runs the tests of the TestCase class with unittest's runner; returns
    the exit status: 1 if a case failed, SKIPPED if none failed and one was
    skipped, 0 if every case passed."""
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(test_case)
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    return SKIPPED if result.skipped else 0
