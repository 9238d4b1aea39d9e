import pytest

from sim_fixture import sim, simulator  # noqa: F401


@pytest.fixture(scope="module")
def simulator_options():
    # The simulator's own tests make many accounts: cheap key derivation keeps them quick.
    # Tests that care about the settings pass their own.
    return ("--kdf-mem-limit", "65536", "--kdf-ops-limit", "1")
