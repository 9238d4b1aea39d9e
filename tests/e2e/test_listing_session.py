"""`task list` and `search` send their task pages while the data key unwraps. What they end with must
be what a session opened first would give: the same requests when the password is right, and when it
is wrong the login's refusal (never a page's error, never a listing), with the token cache untouched."""
import pytest

from auth_support import EMAIL, account, kv, paths, store  # noqa: F401

TASKS = "/api/tasks/"
LOGIN = ("POST", "/api/auth/login")
KEY_MATERIAL = ("GET", "/api/account/key-material")
WRONG = {"KORVELLA_PASSWORD": "not the password"}
READS = [("task", "list", "--json"), ("search", "alpha", "--json")]


@pytest.fixture
def listed(sim, account, kv):
    kv.login()
    sim.add_tasks(EMAIL, [{"content": {"title": "alpha one"}}, {"content": {"title": "beta two"}}])
    sim.clear_requests()


@pytest.mark.parametrize("command", READS)
def test_a_cached_session_sends_the_key_material_then_the_pages_and_no_login(sim, kv, listed, command):
    r = kv.korvella(*command)
    assert r.returncode == 0, r.stderr
    assert "alpha one" in r.stdout
    log = paths(sim.requests())
    assert log[0] == KEY_MATERIAL and log[1] == ("GET", TASKS)
    assert LOGIN not in log and ("GET", "/api/auth/prelogin") not in log


@pytest.mark.parametrize("pages_fail", [False, True])
@pytest.mark.parametrize("command", READS)
def test_a_wrong_password_ends_as_an_opened_session_would(sim, kv, store, listed, command, pages_fail):
    # `project list` opens its session before any other request: its ending is the one to match.
    expected = kv.korvella("project", "list", extra_env=WRONG)
    assert expected.returncode != 0
    cache = store.token_cache(EMAIL)
    if pages_fail:
        sim.add_fault(TASKS, status=500, times=10)
    sim.clear_requests()

    r = kv.korvella(*command, extra_env=WRONG)
    assert (r.returncode, r.stdout, r.stderr) == (expected.returncode, "", expected.stderr)
    assert LOGIN in paths(sim.requests())
    assert store.token_cache(EMAIL) == cache


@pytest.mark.parametrize("command", READS)
def test_a_failed_page_is_reported_once_the_session_opens(sim, kv, listed, command):
    sim.add_fault(TASKS, status=500, times=10)
    r = kv.korvella(*command)
    assert r.returncode != 0 and r.stdout == ""
    assert "500" in r.stderr
    assert LOGIN not in paths(sim.requests())
