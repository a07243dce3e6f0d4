"""Result codes as exceptions: the code, its name and its meaning from the status table."""

from __future__ import annotations


class VeskError(Exception):
    """A call of the library failed with a result code (C++: the uint32_t result)."""

    code: int
    name: str
    meaning: str

    def __init__(self, code: int, name: str, meaning: str) -> None:
        self.code = code
        self.name = name
        self.meaning = meaning
        super().__init__(f"result {code_text(code)} ({name}): {meaning}")

    def __reduce__(self):  # type: ignore[override]
        return (type(self), (self.code, self.name, self.meaning))


class NotInitialisedError(VeskError):
    """19: the host library is not initialised (did not load, restarted, or was disposed)."""


class RequestTimeoutError(VeskError):
    """18 or 35: the device did not answer within the wait."""


class UnknownPathError(VeskError):
    """34: no node, driver or device at that path."""


_SUBCLASSES = {19: NotInitialisedError, 18: RequestTimeoutError, 35: RequestTimeoutError,
               34: UnknownPathError}


def code_text(code: int) -> str:
    """The code as vesk writes it: CIP statuses and the library's own large codes in hex."""
    if code & ~0xFF == 0x400:
        return f"0x{code:03X}"
    return f"0x{code:X}" if code >= 0x400 else str(code)


def error_for(code: int, name: str, meaning: str) -> VeskError:
    """The exception for a result code: its own subclass where it has one."""
    return _SUBCLASSES.get(code, VeskError)(code, name, meaning)
