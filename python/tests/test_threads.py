"""The interpreter's lock is released while the library waits: threads read in parallel, and
an interpreter that exits with requests in flight exits cleanly."""

import pathlib
import tempfile
import textwrap

from conftest import run_python, write_config

SLOW = pathlib.Path(__file__).parent / "networks" / "slow.json"


def slow_config(directory):
    return write_config(directory, [{"name": "SLOW-1", "type": "SIM", "network": str(SLOW)}])


def test_sixteen_threads_read_devices_faster_than_one():
    script = textwrap.dedent("""
        import threading, time, veskwrapper
        paths = [n.path for n in veskwrapper.get_children("SLOW-1")]
        assert len(paths) == 16, paths
        def read(path):
            assert veskwrapper.get_all_properties(path)["DisplayName"].startswith("Slow Drive")
        started = time.monotonic()
        for path in paths:
            read(path)
        alone = time.monotonic() - started
        threads = [threading.Thread(target=read, args=(p,)) for p in paths]
        started = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        together = time.monotonic() - started
        print(alone, together)
    """)
    with tempfile.TemporaryDirectory() as scratch:
        done = run_python(script, config=slow_config(scratch))
    assert done.returncode == 0, done.stderr
    alone, together = map(float, done.stdout.split())
    # One thread waits 16 replies of 60 ms one after another; sixteen wait them together.
    assert alone >= 16 * 0.06
    assert together < alone / 4, (alone, together)


def test_exit_with_requests_in_flight():
    script = textwrap.dedent("""
        import sys, threading, veskwrapper
        paths = [n.path for n in veskwrapper.get_children("SLOW-1")]
        inside = threading.Barrier(len(paths) + 1)
        def read_forever(path):
            inside.wait()
            while True:
                try:
                    veskwrapper.get_all_properties(path)
                except veskwrapper.VeskError:
                    pass
        for path in paths:
            threading.Thread(target=read_forever, args=(path,), daemon=True).start()
        inside.wait()
        print("exiting", flush=True)
        sys.exit(0)
    """)
    with tempfile.TemporaryDirectory() as scratch:
        done = run_python(script, config=slow_config(scratch), timeout=30)
    assert (done.returncode, done.stdout) == (0, "exiting\n"), done.stderr
    assert "Fatal" not in done.stderr and "terminate" not in done.stderr, done.stderr
