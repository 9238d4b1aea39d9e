from sim_fixture import sim, simulator  # noqa: F401
