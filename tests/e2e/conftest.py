"""Shared fixtures: the built programs and a private configuration directory."""
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "service"))
from sim_fixture import sim, simulator, simulator_options  # noqa: E402,F401  (service simulator)

KORVELLA = os.environ.get("KORVELLA_BIN", "korvella")
KORVELLA_MCP = os.environ.get("KORVELLA_MCP_BIN", "korvella-mcp")


@pytest.fixture
def env(tmp_path):
    """An environment that touches nothing outside the test's own folder."""
    e = {k: v for k, v in os.environ.items() if not k.startswith("KORVELLA_")}
    e["HOME"] = str(tmp_path / "home")
    e["KORVELLA_CONFIG_DIR"] = str(tmp_path / "config")
    e["KORVELLA_CREDENTIAL_STORE"] = "file"
    e["KORVELLA_DISABLE_UPDATE_NOTIFIER"] = "1"
    os.makedirs(e["HOME"], exist_ok=True)
    return e


@pytest.fixture
def korvella(env):
    """Runs `korvella` with the given arguments; returns the completed process."""
    def run(*args, input=None, extra_env=None, timeout=60):
        e = dict(env)
        if extra_env:
            e.update(extra_env)
        return subprocess.run([KORVELLA, *args], input=input, env=e, capture_output=True,
                              text=True, timeout=timeout)
    return run
