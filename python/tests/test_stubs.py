"""The stubs name what the module has, and everything public has a docstring."""

import ast
import inspect
import pathlib

import veskwrapper

STUB = pathlib.Path(veskwrapper.__file__).with_name("__init__.pyi")


def stub_names():
    tree = ast.parse(STUB.read_text())
    top, members = set(), {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            top.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            top.add(node.target.id)
        if isinstance(node, ast.ClassDef):
            members[node.name] = {
                n.name if isinstance(n, ast.FunctionDef) else n.target.id
                for n in node.body if isinstance(n, (ast.FunctionDef, ast.AnnAssign))}
    return top, members


def public(names):
    return {n for n in names if not n.startswith("_")}


def test_stub_names_are_the_modules():
    top, members = stub_names()
    assert top - {"__version__"} == set(veskwrapper.__all__) - {"__version__"}
    assert STUB.with_name("py.typed").exists()
    for name, stubbed in members.items():
        cls = getattr(veskwrapper, name)
        if issubclass(cls, veskwrapper.VeskError):
            actual = {"code", "name", "meaning"} if name == "VeskError" else set()
        elif hasattr(cls, "__dataclass_fields__"):
            actual = set(cls.__dataclass_fields__) | public(vars(cls)) - {"__init__"}
        else:
            actual = public(dir(cls))
            actual -= public(dir(object))
            if name == "Inventory":  # instance attributes, set in __init__
                actual |= {"path", "jobs", "incomplete", "unanswered"}
        assert public(stubbed) == public(actual), name


def test_stub_signatures_are_the_modules():
    tree = ast.parse(STUB.read_text())
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            stubbed = [a.arg for a in node.args.args + node.args.kwonlyargs]
            function = getattr(veskwrapper, node.name)
            doc = function.__doc__ or ""
            if inspect.isbuiltin(function):
                # pybind11 writes the signature in the docstring's first line.
                first = doc.splitlines()[0]
                written = [p.split(":")[0].strip().lstrip("*")
                           for p in first[first.index("(") + 1:first.rindex(")")].split(",")
                           if p.strip() and p.strip() != "*"]
                assert written == stubbed, node.name
            else:
                assert list(inspect.signature(function).parameters) == stubbed, node.name


def test_everything_public_has_a_docstring():
    for name in veskwrapper.__all__:
        if name == "__version__":
            continue
        item = getattr(veskwrapper, name)
        assert (item.__doc__ or "").strip(), name
        if inspect.isclass(item):
            for member, value in vars(item).items():
                if not member.startswith("_") and (callable(value) or isinstance(value, property)
                                                   or type(value).__name__ == "property"):
                    assert (getattr(value, "__doc__", "") or "").strip(), f"{name}.{member}"


def test_docstrings_name_the_cxx_operation():
    for name in veskwrapper.__all__:
        item = getattr(veskwrapper, name)
        if inspect.isbuiltin(item):
            assert "BrowseProvider::" in item.__doc__, name
