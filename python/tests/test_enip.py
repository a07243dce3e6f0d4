"""Over the ENIP driver against devsim: the same rows as vesk, and a time-out as an exception."""

import json
import pathlib
import textwrap

from conftest import TEST_NETWORKS, run_python, vesk_json
from test_inventory import ROWS_AS_JSON, rows_as_vesk_writes_them, vesk_rows

CSV_SCRIPT = (pathlib.Path(__file__).parent / "inventory_csv.py").read_text()


def test_inventory_of_the_plant_over_enip_is_vesks(devsim_factory):
    config = devsim_factory().config_file()
    done = run_python(ROWS_AS_JSON, config=config)
    assert done.returncode == 0, done.stderr
    mine = rows_as_vesk_writes_them(json.loads(done.stdout))
    expected = vesk_json("inventory", config=config)["devices"]
    assert len(mine) == 19
    assert mine == vesk_rows(expected)
    assert mine[0]["path"].endswith("!ENIP-1\\127.10.0.5")


def test_the_readme_csv_script_over_enip(devsim_factory):
    done = run_python(CSV_SCRIPT, config=devsim_factory().config_file())
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == 1 + 19
    assert lines[1].endswith(",TV EB-200 Ethernet Bridge,1207,0x40A10005,1,False,0")


def test_a_device_that_answers_late_is_a_time_out(devsim_factory):
    # The driver's own cap on every request keeps the wait short.
    config = devsim_factory(TEST_NETWORKS / "late.json").config_file(requestTimeoutMs=50)
    script = textwrap.dedent("""
        import veskwrapper
        devices = {n.display_name: n.path for n in veskwrapper.get_children("ENIP-1")}
        print(veskwrapper.get_all_properties(devices["Quick Drive"])["DisplayName"])
        try:
            veskwrapper.get_all_properties(devices["Late Drive"])
        except veskwrapper.RequestTimeoutError as error:
            print(error.code, error.name)
    """)
    done = run_python(script, config=config)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "Quick Drive\n35 DTL_E_TIMEOUT\n"
