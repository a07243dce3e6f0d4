"""veskwrapper.inventory() gives the rows of `vesk inventory --json`, in the same order."""

import pathlib
import subprocess
import sys

import veskwrapper
from conftest import CHILD_TIMEOUT_S, run_python, vesk_json

# InventoryRow field -> vesk's JSON key.
ROW_FIELDS = {
    "path": "path", "name": "name", "display_name": "displayName", "address": "address",
    "cip_path": "cipPath", "depth": "depth", "result": "result", "components": "components",
    "components_result": "componentsResult",
    "two_active_ethernet_links": "twoActiveEthernetLinks", "links_result": "linksResult",
}

# The README's script, as it stands there.
CSV_SCRIPT = (pathlib.Path(__file__).parent / "inventory_csv.py").read_text()

ROWS_AS_JSON = """
import json, sys, veskwrapper
rows = veskwrapper.inventory(sys.argv[1] if len(sys.argv) > 1 else None, jobs=8)
print(json.dumps([{**{k: getattr(r, k) for k in %r},
                   "identity": r.identity, "identity_types": r.identity_types}
                  for r in rows]))
""" % (list(ROW_FIELDS),)


def rows_as_vesk_writes_them(rows):
    out = []
    for row in rows:
        entry = {key: row[field] for field, key in ROW_FIELDS.items()}
        entry["identity"] = {k: {"type": row["identity_types"][k], "value": v}
                             for k, v in row["identity"].items()}
        out.append(entry)
    return out


def vesk_rows(devices):
    keep = set(ROW_FIELDS.values()) | {"identity"}
    return [{k: v for k, v in device.items() if k in keep} for device in devices]


def test_rows_of_the_built_in_plant_are_vesks():
    rows = list(veskwrapper.inventory())
    expected = vesk_json("inventory")["devices"]
    assert len(rows) == len(expected) == 19
    mine = rows_as_vesk_writes_them([{**vars(r)} for r in rows])
    assert mine == vesk_rows(expected)
    assert all(r.meaning is None and r.product_name_converted for r in rows)
    assert rows[0].product_name_bytes == b"TV EB-200 Ethernet Bridge"


def test_inventory_below_a_path():
    inventory = veskwrapper.inventory("SIM-1\\10.10.0.20", jobs=2)
    rows = list(inventory)
    assert [r.name for r in rows] == ["10.10.0.20", "1", "2"]
    assert [r.depth for r in rows] == [0, 2, 2]
    assert rows[0].two_active_ethernet_links and inventory.incomplete == []


def test_an_unknown_path_raises_when_iterated():
    import pytest
    inventory = veskwrapper.inventory("nowhere")
    with pytest.raises(veskwrapper.UnknownPathError):
        list(inventory)


def test_the_readme_csv_script_writes_one_line_per_device():
    done = subprocess.run([sys.executable, "-c", CSV_SCRIPT], capture_output=True, text=True,
                          timeout=CHILD_TIMEOUT_S, check=False)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0].startswith("path,name,product,")
    assert len(lines) == 1 + 19
    assert lines[1].endswith(",TV EB-200 Ethernet Bridge,1207,0x40A10005,1,False,0")


def test_test_networks_match_vesk():
    networks = pathlib.Path(__file__).parents[2] / "networks" / "test"
    config = networks / "config.json"
    done = run_python(ROWS_AS_JSON, config=config)
    assert done.returncode == 0, done.stderr
    import json
    mine = rows_as_vesk_writes_them(json.loads(done.stdout))
    expected = vesk_json("inventory", config=config)["devices"]
    assert mine == vesk_rows(expected)
    assert any(row["result"] != 0 for row in mine), "the test networks hold failing devices"
