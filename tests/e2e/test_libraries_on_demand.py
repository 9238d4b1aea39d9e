"""ICU, libarchive and libsecret are opened by the programs only when a command needs them: what
the loader opens is read from its own trace (LD_DEBUG), and a library that cannot be opened is
planted as a file the loader finds first and cannot load, so each command's error can be seen."""
import json
import os
import re

import pytest

from conftest import KORVELLA, KORVELLA_MCP
from planner_support import EMAIL, PASSWORD, account, cli, kv  # noqa: F401

LOADED_ON_DEMAND = ("libicuuc.so.", "libarchive.so.", "libsecret-1.so.")


def soname_in_program(prefix):
    """The soname the program opens, as built into it (ICU's carries its version)."""
    found = re.search(re.escape(prefix).encode() + rb"[0-9]+", open(KORVELLA, "rb").read())
    assert found, prefix
    return found.group().decode()


def opened_libraries(run, tmp_path, *args, **kw):
    """Runs the command with the loader's trace on; answers the result and every file it opened."""
    trace = tmp_path / "trace"
    for old in tmp_path.glob("trace.*"):
        old.unlink()
    extra = dict(kw.pop("extra_env", None) or {}, LD_DEBUG="files", LD_DEBUG_OUTPUT=str(trace))
    result = run(*args, extra_env=extra, **kw)
    opened = set()
    for part in tmp_path.glob("trace.*"):
        opened |= set(re.findall(r"file=(\S+) \[0\];\s+(?:needed|dynamically loaded) by", part.read_text()))
    assert any(name.startswith("libcurl") for name in opened), opened  # the trace was read
    return result, opened


def on_demand(opened):
    return sorted(name for name in opened if name.startswith(LOADED_ON_DEMAND))


@pytest.fixture
def unloadable(tmp_path):
    """A folder for LD_LIBRARY_PATH whose files are named like libraries but hold no library."""
    folder = tmp_path / "unloadable"
    folder.mkdir()

    def plant(soname):
        """The environment that finds the planted file, and the file."""
        (folder / soname).write_bytes(b"")
        return {"LD_LIBRARY_PATH": str(folder)}, folder / soname
    return plant


@pytest.fixture
def tasks(sim, cli):
    sim.add_tasks(EMAIL, [{"content": {"title": "Buy milk"}}, {"content": {"title": "CR\u00c8ME BR\u00dbL\u00c9E"}}])


def test_a_task_listing_opens_none_of_them_and_search_opens_icu_alone(cli, tasks, tmp_path):
    r, opened = opened_libraries(cli.korvella, tmp_path, "task", "list", "--json")
    assert r.returncode == 0, r.stderr
    assert len(json.loads(r.stdout)) == 2
    assert on_demand(opened) == []
    # A title outside ASCII is matched through ICU's case mapping, opened here.
    r, opened = opened_libraries(cli.korvella, tmp_path, "search", "cr\u00e8me", "--json")
    assert r.returncode == 0, r.stderr
    assert [hit["title"] for hit in json.loads(r.stdout)] == ["CR\u00c8ME BR\u00dbL\u00c9E"]
    assert on_demand(opened) == [soname_in_program("libicuuc.so.")]


def test_search_without_icu_is_the_commands_error(cli, tasks, unloadable):
    icu = soname_in_program("libicuuc.so.")
    without_icu, planted = unloadable(icu)
    r = cli.korvella("search", "milk", "--json", extra_env=without_icu)
    assert (r.returncode, r.stdout) == (6, "")
    assert r.stderr == f"korvella: configuration error: could not load {icu} ({planted}: file too short)\n"
    # Text that is ASCII throughout needs no ICU.
    r = cli.korvella("task", "list", "--json", extra_env=without_icu)
    assert r.returncode == 0, r.stderr


def test_the_secret_service_store_without_libsecret_is_unavailable(kv, account, unloadable, tmp_path):
    bus = {"KORVELLA_CREDENTIAL_STORE": "", "DBUS_SESSION_BUS_ADDRESS": f"unix:path={tmp_path}/no-bus"}
    without_libsecret, planted = unloadable("libsecret-1.so.0")
    r = kv.korvella("auth", "login", "--email", EMAIL, input=PASSWORD + "\n", extra_env=dict(bus, **without_libsecret))
    assert r.returncode == 6
    assert ("no credential store: the Secret Service is not reachable (Couldn't access platform secure "
            f"storage: could not load libsecret-1.so.0 ({planted}: file too short))") in r.stderr
