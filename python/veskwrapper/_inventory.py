"""The inventory as `vesk inventory` makes it: walk the browse tree, read every device."""

from __future__ import annotations

import concurrent.futures
import dataclasses
from typing import Any, Callable, Dict, Iterator, List, Optional, Tuple, TypeVar

from . import _veskwrapper as _native
from ._errors import VeskError

# Node types of the host library.
_DEVICE = 3
_UNANSWERED = 5
# Deepest level walked: each device level adds bytes to a route of at most 140.
_MAX_DEPTH = 160
_CHILDREN_TIMEOUT_MS = 3000
T = TypeVar("T")
# Links answers that are the device's: no Ethernet Link object (0x405, 0x416), or a refusal
# that the library counts as two links up (0x40F, 0x41F).
_LINKS_READ = (0, 0x405, 0x416, 0x40F, 0x41F)


@dataclasses.dataclass(frozen=True)
class InventoryRow:
    """One device of an inventory, with the fields of `vesk inventory --json`."""

    path: str
    name: str
    display_name: str
    address: str
    cip_path: str
    depth: int
    result: int
    meaning: Optional[str]
    identity: Dict[str, Any]
    identity_types: Dict[str, str]
    product_name_bytes: bytes
    product_name_converted: bool
    components: int
    components_result: int
    components_meaning: Optional[str]
    two_active_ethernet_links: bool
    links_result: int
    links_meaning: Optional[str]

    @property
    def links_unread(self) -> bool:
        """Whether the device's number of Ethernet links is not known."""
        return self.links_result not in _LINKS_READ


def _recovered(operation: Callable[[], T], result_of: Callable[[T], int]) -> T:
    """The library's recovery from resets for an operation with an outcome: the last one."""
    outcome: List[T] = []

    def attempt() -> int:
        outcome[:] = [operation()]
        return result_of(outcome[0])

    _native.run_recovered(attempt)
    return outcome[0]


def _meaning(code: int) -> Optional[str]:
    return None if code == 0 else _native._result_meaning(code)


def _list(path: str) -> Tuple[List[Any], int]:
    def once() -> Tuple[List[Any], int]:
        try:
            return _native.get_children(path, _CHILDREN_TIMEOUT_MS), 0
        except VeskError as error:
            return [], error.code

    return _recovered(once, lambda listing: listing[1])


def _parent_path(path: str) -> str:
    for separator in ("\\", "!"):
        at = path.rfind(separator)
        if at >= 0:
            return path[:at]
    return ""


def _same_path(listed: str, asked: str) -> bool:
    # Workstation and driver names match whatever their case; a path without its workstation
    # part is this workstation's.
    if "!" not in asked and "!" in listed:
        listed = listed[listed.index("!") + 1:]
    names = listed.find("\\")
    names = len(listed) if names < 0 else names
    return (len(listed) == len(asked) and listed[:names].upper() == asked[:names].upper()
            and listed[names:] == asked[names:])


class _Found:
    __slots__ = ("node", "depth", "children")

    def __init__(self, node: Any, depth: int) -> None:
        self.node = node
        self.depth = depth
        self.children: List[_Found] = []


class Inventory:
    """The rows of an inventory, read while they are iterated (see inventory())."""

    def __init__(self, path: Optional[str], jobs: int) -> None:
        if path is not None and not isinstance(path, str):
            raise TypeError(f"path must be str or None, not {type(path).__name__}")
        if not isinstance(jobs, int) or isinstance(jobs, bool):
            raise TypeError(f"jobs must be int, not {type(jobs).__name__}")
        if not 1 <= jobs <= 256:
            raise ValueError(f"jobs must be between 1 and 256, not {jobs}")
        self.path = path or ""
        self.jobs = jobs
        #: Nodes whose children could not be listed: (path, result code); their subtrees are
        #: missing. Complete once the iteration has begun.
        self.incomplete: List[Tuple[str, int]] = []
        #: Configured hosts that did not answer their driver's discovery: (path, address).
        self.unanswered: List[Tuple[str, str]] = []

    def __iter__(self) -> Iterator[InventoryRow]:
        with concurrent.futures.ThreadPoolExecutor(self.jobs, "veskwrapper") as pool:
            devices = self._walk(pool)
            futures = [pool.submit(_read, found) for found in devices]
            try:
                for future in futures:
                    yield future.result()
            finally:
                for future in futures:
                    future.cancel()

    def _walk(self, pool: concurrent.futures.ThreadPoolExecutor) -> List[_Found]:
        tops: List[_Found] = []
        root: Optional[_Found] = None
        if self.path:
            siblings, result = _list(_parent_path(self.path))
            match = [n for n in siblings if _same_path(n.path or "", self.path)]
            if match:
                root = _Found(match[0], 0)
                tops.append(root)
        if root is None or root.node.has_children:
            listed = root.node.path if root else self.path
            nodes, result = _list(listed)
            if result != 0:
                if root is None:
                    _native._raise_result(result)
                self.incomplete.append((listed, result))
            level = [_Found(n, 1) for n in nodes]
            (root.children if root else tops).extend(level)
        else:
            level = []
        depth = 2
        while level and depth <= _MAX_DEPTH:
            parents = [f for f in level if f.node.has_children]
            listings = pool.map(lambda f: _list(f.node.path), parents)
            level = []
            for parent, (nodes, result) in zip(parents, listings):
                if result != 0:
                    self.incomplete.append((parent.node.path, result))
                parent.children = [_Found(n, depth) for n in nodes]
                level.extend(parent.children)
            depth += 1
        devices: List[_Found] = []
        stack = list(reversed(tops))
        while stack:
            found = stack.pop()
            if found.node.type == _DEVICE:
                devices.append(found)
            elif found.node.type == _UNANSWERED:
                self.unanswered.append((found.node.path or "", found.node.address or ""))
            stack.extend(reversed(found.children))
        return devices


def _read(found: _Found) -> InventoryRow:
    node = found.node

    def result_of(reading: Tuple[Any, ...]) -> int:
        # A reset spoils whichever of the three readings it meets.
        for result in (reading[2], reading[6], reading[8]):
            if _native.is_reset_result(result):
                return result
        return reading[2]

    (identity, types, result, name_bytes, converted, components, components_result,
     two_links, links_result) = _recovered(lambda: _native._read_device(node.path), result_of)
    return InventoryRow(
        path=node.path or "", name=node.name or "", display_name=node.display_name or "",
        address=node.address or "", cip_path=node.cip_path or "", depth=found.depth,
        result=result, meaning=_meaning(result), identity=identity, identity_types=types,
        product_name_bytes=name_bytes, product_name_converted=converted,
        components=components, components_result=components_result,
        components_meaning=_meaning(components_result),
        two_active_ethernet_links=two_links, links_result=links_result,
        links_meaning=_meaning(links_result))


def inventory(path: Optional[str] = None, jobs: int = 8) -> Inventory:
    """Reads every device below a browse path (None: the whole tree), `jobs` at a time.

    Iterating yields one InventoryRow per device in tree order, each as soon as it and the
    rows before it are read, as `vesk inventory` does, with the same recovery from resets of
    the host library. A path that cannot be listed raises VeskError when the iteration
    begins; parts of the tree that could not be listed are in `incomplete` afterwards.
    """
    return Inventory(path, jobs)
