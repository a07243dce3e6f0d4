"""Shared helpers: vesk and devsim of the build, scripts run in an interpreter of their own.

The host library reads its configuration once, when it loads, so this process keeps the
default one (the built-in plant) and every other configuration runs in a child interpreter.
"""

import json
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time

import pytest

os.environ.pop("DTL_TORVE_CONFIG", None)

VESK = os.environ.get("VESKPY_VESK", "")
DEVSIM = os.environ.get("VESKPY_DEVSIM", "")
NETWORKS = pathlib.Path(os.environ.get("VESKPY_NETWORKS",
                                       pathlib.Path(__file__).parents[2] / "networks"))
TEST_NETWORKS = pathlib.Path(__file__).parent / "networks"
# Bounds of every child process of a test.
CHILD_TIMEOUT_S = 120
DEVSIM_READY_S = 10


def vesk_json(*args, config=None):
    """`vesk --json ARGS` under the given host configuration: the parsed output."""
    env = dict(os.environ)
    env.pop("DTL_TORVE_CONFIG", None)
    if config:
        env["DTL_TORVE_CONFIG"] = str(config)
    done = subprocess.run([VESK, "--json", *args], env=env, capture_output=True, text=True,
                          timeout=CHILD_TIMEOUT_S, check=False)
    return json.loads(done.stdout)


def run_python(code, config=None, timeout=CHILD_TIMEOUT_S):
    """Runs `code` in a new interpreter with the module; returns the finished process."""
    env = dict(os.environ)
    env.pop("DTL_TORVE_CONFIG", None)
    if config:
        env["DTL_TORVE_CONFIG"] = str(config)
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                          text=True, timeout=timeout, check=False)


def write_config(directory, drivers):
    path = pathlib.Path(directory) / "config.json"
    path.write_text(json.dumps({"drivers": drivers}))
    return path


class Devsim:
    """devsim serving a network description on loopback, stopped by its own process id."""

    def __init__(self, directory, network=None):
        self.directory = pathlib.Path(directory)
        ready = self.directory / "ready.json"
        args = [DEVSIM, "--port", "0", "--ready-file", str(ready)]
        if network:
            args.append(str(network))
        self.errors = open(self.directory / "devsim.err", "w")
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=self.errors)
        deadline = time.monotonic() + DEVSIM_READY_S
        while not ready.exists() or not ready.read_text().strip():
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("devsim did not start: " +
                                   (self.directory / "devsim.err").read_text())
            time.sleep(0.01)
        self.config = json.loads(ready.read_text())

    def config_file(self, **driver_fields):
        """The host configuration for the devices served, with extra ENIP driver fields."""
        config = json.loads(json.dumps(self.config))
        for driver in config["drivers"]:
            driver.update(driver_fields)
        path = self.directory / "config.json"
        path.write_text(json.dumps(config))
        return path

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.errors.close()


@pytest.fixture
def devsim_factory():
    started = []
    with tempfile.TemporaryDirectory() as scratch:
        def start(network=None):
            directory = pathlib.Path(scratch) / str(len(started))
            directory.mkdir()
            started.append(Devsim(directory, network))
            return started[-1]

        yield start
        for devsim in started:
            devsim.stop()
