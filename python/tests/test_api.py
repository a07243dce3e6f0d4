"""The library's operations in Python's terms, against the built-in plant (SIM-1)."""

import pytest

import veskwrapper

BRIDGE = "SIM-1\\10.10.0.5"
MULTI_AXIS = "SIM-1\\10.10.0.40"
TWO_LINKS = "SIM-1\\10.10.0.20"


def full(path):
    """The path with this workstation's name, as the host library lists it."""
    return veskwrapper.get_children("")[0].path + "!" + path


def test_drivers_are_read_only_records():
    drivers = veskwrapper.get_driver_list()
    assert [d.driver_name for d in drivers] == ["SIM-1"]
    driver = drivers[0]
    assert isinstance(driver.driver_id, int) and driver.driver_alias == "SIM-1"
    assert driver.server_name == veskwrapper.get_children("")[0].name
    with pytest.raises(AttributeError):
        driver.driver_name = "other"
    with pytest.raises(TypeError):
        veskwrapper.DriverInfo()


def test_browse_nodes_carry_their_fields():
    workstation = veskwrapper.get_children("")
    assert len(workstation) == 1 and workstation[0].type == 1
    devices = veskwrapper.get_children("SIM-1")
    bridge = devices[0]
    assert (bridge.path, bridge.name, bridge.display_name, bridge.address, bridge.type) == (
        full(BRIDGE), "10.10.0.5", "Line 1 Ethernet Bridge", "10.10.0.5", 3)
    assert bridge.has_children and not bridge.is_user_created
    ports = veskwrapper.get_children(bridge.path)
    assert [p.name for p in ports] == ["A", "Backplane"] and all(p.type == 4 for p in ports)
    slots = veskwrapper.get_children(bridge.path + "\\Backplane")
    assert [s.address for s in slots] == ["0", "2", "3", "4", "6"]
    assert bridge.properties()["Display"] == "Line 1 Ethernet Bridge"
    with pytest.raises(AttributeError):
        bridge.path = "x"


def test_cip_paths_of_browse_paths():
    text = "SIM-1! 18 9 49 48 46 49 48 46 48 46 53 0"
    assert veskwrapper.convert_ostrel_path_to_cip_path(full(BRIDGE)) == text
    filled = veskwrapper.fill_node_infos_with_cip_path(veskwrapper.get_children("SIM-1")[:1])
    assert filled[0].cip_path == text
    # The library's answer for a path it cannot convert is the empty text.
    assert veskwrapper.convert_ostrel_path_to_cip_path(full("SIM-1\\10.99.0.1")) == ""
    # The CIP path text reaches the device as its browse path does.
    assert veskwrapper.get_all_properties(text)["SerialNum"] == 0x40A10005


def test_explore_node_answers_a_count():
    assert veskwrapper.explore_node(full(BRIDGE)) > 0


@pytest.mark.parametrize("primary, relative, expected", [
    ("SIM-1! 18 9 49 48 46 49 48 46 48 46 53 0", "1 4",
     ["SIM-1! 18 9 49 48 46 49 48 46 48 46 53 0 1 4"]),
    ("", "", []),
])
def test_relative_cip_paths_compose(primary, relative, expected):
    composed = veskwrapper.concatenate_relative_cip_path(primary, relative)
    assert isinstance(composed, list) and all(isinstance(c, str) for c in composed)
    if expected:
        assert expected[0] in composed


# (key, Python type, C++ type) of the identity bag, as vesk's JSON types them.
IDENTITY_TYPES = [
    ("VendorID", int, "uint32"), ("ProductType", int, "uint32"), ("ProductCode", int, "uint32"),
    ("DeviceStatus", str, "string"), ("SerialNum", int, "uint32"),
    ("MajorRevision", int, "uint32"), ("MinorRevision", int, "uint32"),
    ("DisplayName", str, "string"), ("SubMinorRevision", int, "uint32"),
    ("HwMajor", int, "uint8"), ("HwMinor", int, "uint8"), ("NVSInfo", int, "int32"),
    ("EIPSOState", int, "int32"),
]


def test_identity_is_a_dict_of_typed_values():
    bag = veskwrapper.get_all_properties(full("SIM-1\\10.10.0.30"))
    types = veskwrapper.get_all_property_types(full("SIM-1\\10.10.0.30"))
    assert list(bag) == [key for key, _, _ in IDENTITY_TYPES]
    for key, python_type, cxx_type in IDENTITY_TYPES:
        assert type(bag[key]) is python_type, key
        assert types[key] == cxx_type, key
    assert bag["VendorID"] == 1207 and bag["DisplayName"] == "TV SG-4 Secure Gateway"
    assert bag["SerialNum"] == 1084620848


def test_identity_matches_vesk():
    from conftest import vesk_json
    for path in (BRIDGE, MULTI_AXIS, "SIM-1\\10.10.0.5\\Backplane\\4\\A\\192.168.1.20"):
        expected = vesk_json("identity", path)["properties"]
        bag = veskwrapper.get_all_properties(path)
        types = veskwrapper.get_all_property_types(path)
        assert {k: v["value"] for k, v in expected.items()} == bag
        assert {k: v["type"] for k, v in expected.items()} == types


def test_topology_queries():
    assert veskwrapper.number_of_sub_components(MULTI_AXIS) == 4
    assert veskwrapper.number_of_sub_components(BRIDGE, check=True) == 1
    assert veskwrapper.has_at_least_two_active_ethernet_ports(TWO_LINKS) is True
    assert veskwrapper.has_at_least_two_active_ethernet_ports(BRIDGE, check=True) is False
    # Their specified answers are values: 0 components, and the library's link answer.
    assert veskwrapper.number_of_sub_components("SIM-1\\10.99.0.1") == 0
    with pytest.raises(veskwrapper.UnknownPathError):
        veskwrapper.number_of_sub_components("SIM-1\\10.99.0.1", check=True)
    with pytest.raises(veskwrapper.UnknownPathError):
        veskwrapper.has_at_least_two_active_ethernet_ports("SIM-1\\10.99.0.1", check=True)


def test_reset_count_and_load_state():
    assert isinstance(veskwrapper.reset_count(), int)
    assert veskwrapper.last_load_failure() == ""
    assert veskwrapper.__version__.count(".") == 2


@pytest.mark.parametrize("results, calls", [
    ([0], 1),                          # done at the first attempt
    ([38, 0], 2),                      # cancelled by a reset: made again
    ([19, 19, 19, 19, 19], 4),         # bounded
    ([0x405], 1),                      # a device's answer is no reset's
])
def test_run_recovered_repeats_what_a_reset_spoiled(results, calls):
    made = []

    def attempt():
        made.append(len(made))
        return results[len(made) - 1]

    assert veskwrapper.run_recovered(attempt) == calls == len(made)
    assert veskwrapper.RECOVERY_ATTEMPTS == 4
    assert veskwrapper.is_reset_result(38) and not veskwrapper.is_reset_result(34)


def test_run_recovered_raises_what_the_attempt_raised():
    made = []

    def attempt():
        made.append(1)
        raise KeyError("inside")

    with pytest.raises(KeyError, match="inside"):
        veskwrapper.run_recovered(attempt)
    assert made == [1]
    with pytest.raises(TypeError, match="the attempt's result must be int, not str"):
        veskwrapper.run_recovered(lambda: "0")
    with pytest.raises(TypeError):
        veskwrapper.run_recovered(None)
