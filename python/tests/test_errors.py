"""Failed calls raise VeskError with the code, its name and meaning; bad input never crashes."""

import pytest

import veskwrapper
from conftest import run_python

UNKNOWN = "SIM-1\\10.99.0.1"


def test_unknown_path_carries_code_name_and_meaning():
    with pytest.raises(veskwrapper.UnknownPathError) as raised:
        veskwrapper.get_all_properties(UNKNOWN)
    error = raised.value
    assert isinstance(error, veskwrapper.VeskError)
    assert (error.code, error.name) == (34, "DTL_E_UNKNOWN_PATH")
    assert error.meaning.startswith("unknown path")
    assert str(error) == f"result 34 (DTL_E_UNKNOWN_PATH): {error.meaning}"
    with pytest.raises(veskwrapper.UnknownPathError):
        veskwrapper.get_children(UNKNOWN)


def test_cip_error_of_a_device():
    # Component 9 of a device with one: the device answers a CIP error.
    with pytest.raises(veskwrapper.VeskError) as raised:
        veskwrapper.get_all_properties("SIM-1\\10.10.0.5", 9)
    error = raised.value
    assert error.code & ~0xFF == 0x400
    assert error.name == f"CIP general status 0x{error.code & 0xFF:02X}"
    assert error.meaning.startswith(f"CIP general status 0x{error.code & 0xFF:02X}: ")


def test_not_initialised_after_dispose():
    done = run_python(
        "import veskwrapper as v\n"
        "v.get_children('')\n"
        "v.dispose()\n"
        "try:\n"
        "    v.get_all_properties('SIM-1\\\\10.10.0.5')\n"
        "except v.NotInitialisedError as e:\n"
        "    print(e.code, e.name)\n")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "19 DTL_E_NOT_INITIALIZED\n"


def test_a_configuration_the_host_library_cannot_use(tmp_path):
    bad = tmp_path / "bad.json"
    bad.write_text("{not json")
    done = run_python(
        "import veskwrapper as v\n"
        "try:\n"
        "    v.get_children('')\n"
        "except v.VeskError as e:\n"
        "    print(type(e).__name__, e.code)\n", config=bad)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split()[:1] == ["NotInitialisedError"], done.stdout


BAD_INPUT = [
    (veskwrapper.get_all_properties, (None,), TypeError, "path must be str, not NoneType"),
    (veskwrapper.get_all_properties, (b"SIM-1",), TypeError, "path must be str, not bytes"),
    (veskwrapper.get_all_properties, (42,), TypeError, "path must be str, not int"),
    (veskwrapper.get_children, ("SIM-1\0x",), ValueError, "path holds a NUL character"),
    (veskwrapper.get_children, ("x" * 1024,), ValueError, "at most 1023 are taken"),
    (veskwrapper.get_children, ("\ud800",), ValueError, "lone surrogate"),
    (veskwrapper.get_children, ("SIM-1", -1), ValueError, "timeout must be between"),
    (veskwrapper.get_children, ("SIM-1", 2**40), ValueError, "timeout must be between"),
    (veskwrapper.get_children, ("SIM-1", 1.5), TypeError, "timeout must be int, not float"),
    (veskwrapper.get_all_properties, ("SIM-1\\10.10.0.5", True), TypeError,
     "component must be int, not bool"),
    (veskwrapper.get_all_properties, ("SIM-1\\10.10.0.5", 2**31), ValueError,
     "component must be between"),
    (veskwrapper.convert_ostrel_path_to_cip_path, (None,), TypeError, "path must be str"),
    (veskwrapper.explore_node, ([],), TypeError, "path must be str, not list"),
    (veskwrapper.number_of_sub_components, ("\0",), ValueError, "NUL"),
    (veskwrapper.has_at_least_two_active_ethernet_ports, (None,), TypeError, "must be str"),
    (veskwrapper.concatenate_relative_cip_path, ("1 2", None), TypeError,
     "relative_cip_path must be str"),
    (veskwrapper.concatenate_relative_cip_path, ("x" * 5000, "1"), ValueError,
     "primary_cip_path is 5000 bytes"),
    (veskwrapper.inventory, (b"SIM-1",), TypeError, "path must be str or None"),
    (veskwrapper.inventory, (None, 0), ValueError, "jobs must be between 1 and 256"),
    (veskwrapper.inventory, (None, "8"), TypeError, "jobs must be int"),
]


@pytest.mark.parametrize("call, args, error, message", BAD_INPUT,
                         ids=[f"{c.__name__}-{i}" for i, (c, *_) in enumerate(BAD_INPUT)])
def test_bad_input_is_a_clear_error(call, args, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(")):
        call(*args)


def test_paths_that_are_not_text():
    import pathlib
    with pytest.raises(TypeError, match="path must be str, not PurePosixPath"):
        veskwrapper.get_children(pathlib.PurePosixPath("SIM-1"))
    with pytest.raises(TypeError):
        veskwrapper.fill_node_infos_with_cip_path([None])


def test_over_long_path_within_the_limit_reaches_the_host_library():
    # 1023 bytes go through; the host library answers them itself.
    with pytest.raises(veskwrapper.VeskError):
        veskwrapper.get_all_properties("SIM-1\\" + "1" * 1017)
