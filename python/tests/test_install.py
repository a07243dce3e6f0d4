"""The installed package: under the prefix's site-packages, found with PYTHONPATH alone."""

import os
import pathlib
import subprocess
import sys
import sysconfig

from conftest import CHILD_TIMEOUT_S


def test_installed_package_runs_without_the_build_tree(tmp_path):
    build = os.environ["VESKPY_BUILD_DIR"]
    # cmake runs without the sanitizer runtime that this interpreter may have preloaded.
    plain = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run([os.environ["VESKPY_CMAKE"], "--install", build, "--prefix", str(tmp_path)],
                   check=True, capture_output=True, timeout=CHILD_TIMEOUT_S, env=plain)
    version = sysconfig.get_python_version()
    site = tmp_path / "lib" / f"python{version}" / "site-packages"
    assert sorted(p.name for p in (site / "veskwrapper").iterdir() if p.suffix != ".so") == [
        "__init__.py", "__init__.pyi", "_errors.py", "_inventory.py", "py.typed"]
    env = {k: v for k, v in os.environ.items()
           if k not in ("LD_LIBRARY_PATH", "DTL_TORVE_CONFIG", "PYTHONPATH")}
    env["PYTHONPATH"] = str(site)
    if os.environ.get("VESKPY_SANITIZED"):
        # The sanitizer's dlopen is the caller the loader sees, so the library's own run path
        # does not find the host library beside it.
        env["LD_LIBRARY_PATH"] = str(tmp_path / "lib")
    script = pathlib.Path(__file__).with_name("inventory_csv.py").read_text()
    done = subprocess.run([sys.executable, "-c",
                           "import veskwrapper; print(veskwrapper.__file__)\n" + script],
                          env=env, capture_output=True, text=True, timeout=CHILD_TIMEOUT_S)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0].startswith(str(site))
    assert len(lines) == 1 + 1 + 19
