"""A bounded wait for a condition the library reaches in the background."""

import time


def eventually(condition, timeout=5.0, interval=0.01):
    """True as soon as condition() holds, False once timeout seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        if condition():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(interval)
