"""Operations done again when a reset of the host library may have spoiled them.

A reset (which the library makes at the start of the operation after one that met 19) cancels
the requests in flight on every thread (38) and ends the waits in the host library (19). So an
operation during which a reset began, or that met 19 or 38, is made again, at most ATTEMPTS
times; the repeats run alone, so that no other operation's reset can spoil them.
"""

from __future__ import annotations

import threading
from typing import Callable, TypeVar

from . import _veskwrapper as _native

ATTEMPTS = 4
_RESET_RESULTS = (19, 38)

T = TypeVar("T")


class _AttemptGate:
    """First attempts run together; a repeated one runs alone, and goes before new first ones."""

    def __init__(self) -> None:
        self._changed = threading.Condition()
        self._together = 0
        self._alone_waiting = 0
        self._alone_running = False

    def enter(self, alone: bool) -> None:
        with self._changed:
            if alone:
                self._alone_waiting += 1
                self._changed.wait_for(lambda: not self._alone_running and self._together == 0)
                self._alone_waiting -= 1
                self._alone_running = True
            else:
                self._changed.wait_for(
                    lambda: not self._alone_running and self._alone_waiting == 0)
                self._together += 1

    def leave(self, alone: bool) -> None:
        with self._changed:
            if alone:
                self._alone_running = False
            else:
                self._together -= 1
            self._changed.notify_all()


_gate = _AttemptGate()


def _settle_reset() -> None:
    # A listing of the root makes a reset that the last operation asked for, at little cost.
    try:
        _native.get_children("")
    except Exception:  # its result is of no interest here
        pass


def recovered(operation: Callable[[], T], result_of: Callable[[T], int]) -> T:
    """Makes `operation` again while a reset spoiled it; returns the last attempt's outcome."""
    for attempt in range(1, ATTEMPTS + 1):
        alone = attempt > 1
        _gate.enter(alone)
        try:
            resets = _native.reset_count()
            outcome = operation()
            result = result_of(outcome)
            if attempt == ATTEMPTS or _native.last_load_failure():
                return outcome
            _settle_reset()
            if _native.reset_count() == resets and result not in _RESET_RESULTS:
                return outcome
        finally:
            _gate.leave(alone)
    raise AssertionError("unreachable")
