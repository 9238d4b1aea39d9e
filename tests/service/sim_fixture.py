"""Starts the service simulator for a test module; importable from any test folder.

    from sim_fixture import sim, simulator, simulator_options   # in a conftest.py

`simulator` is one instance per test module; `sim` is the same instance, reset to an empty
service before each test. Override `simulator_options` to start it with other options.
"""
import contextlib
import os
import select
import subprocess
import sys
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

from korvella_sim.client import SimClient  # noqa: E402

SIMULATOR = os.path.join(HERE, "simulator.py")
START_TIMEOUT = 20


class RunningSimulator(SimClient):
    """A simulator process and the control client that speaks to it."""

    def __init__(self, url, process):
        super().__init__(url)
        self.process = process


@contextlib.contextmanager
def running_simulator(*args, log_dir=None, env=None):
    """Runs simulator.py with the given options until the block ends."""
    log_dir = log_dir or tempfile.mkdtemp(prefix="korvella-sim-")
    log_path = os.path.join(log_dir, "simulator.log")
    with open(log_path, "wb") as log:
        process = subprocess.Popen([sys.executable, SIMULATOR, "--port", "0", *args],
                                   stdout=subprocess.PIPE, stderr=log, stdin=subprocess.DEVNULL, env=env)
    try:
        ready, _, _ = select.select([process.stdout], [], [], START_TIMEOUT)
        line = process.stdout.readline().decode().strip() if ready else ""
        if not line.startswith("http://127.0.0.1:"):
            with open(log_path, encoding="utf-8", errors="replace") as f:
                raise RuntimeError(f"simulator did not start: {line!r}\n{f.read()}")
        yield RunningSimulator(line, process)
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        process.stdout.close()


@pytest.fixture(scope="module")
def simulator_options():
    """Command-line options of the module's simulator; a conftest may override this."""
    return ()


@pytest.fixture(scope="module")
def simulator(simulator_options, tmp_path_factory):
    with running_simulator(*simulator_options, log_dir=str(tmp_path_factory.mktemp("simulator"))) as running:
        yield running
        # A fault inside the simulator is a bug in the test bench, never a client failure.
        errors = running.errors()
        assert not errors, "simulator internal errors:\n" + "\n".join(e["traceback"] for e in errors)


@pytest.fixture
def sim(simulator):
    simulator.reset()
    simulator.reset_connections()
    return simulator
