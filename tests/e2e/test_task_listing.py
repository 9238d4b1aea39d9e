"""The paged task listing over an opened session: every page over one connection, the cursor
followed and percent-encoded, one renewal on 401, and the refusals that would lose tasks."""
import urllib.parse

import pytest

from auth_support import EMAIL, account, bearer, kv, paths  # noqa: F401

TASKS = "/api/tasks/"
CONTRACT = "x-korvella-pagination-contract"


@pytest.fixture
def logged_in(sim, account, kv):
    kv.login()
    sim.configure(maxPageSize=2)
    made = sorted(t["id"] for t in sim.add_tasks(EMAIL, count=7))
    sim.clear_requests()
    sim.reset_connections()
    return made


def listed(result):
    assert result.returncode == 0, result.stderr
    return [line[len("task: "):] for line in result.stdout.splitlines() if line.startswith("task: ")]


def cursors(requests):
    return [urllib.parse.parse_qs(r["query"]).get("cursor", [None])[0] for r in requests]


def test_every_page_is_read_over_one_connection(sim, kv, logged_in):
    assert sorted(listed(kv.probe("--list-tasks"))) == logged_in
    pages = sim.requests(path=TASKS)
    # Pages of 2, 2, 2 and 1: each cursor is the last id of the page before it.
    assert cursors(pages) == [None, logged_in[1], logged_in[3], logged_in[5]]
    assert all("limit=200" in r["query"] and "paginationOrder=id" in r["query"] for r in pages)
    assert sim.connections()["api"] == 1


def test_an_expired_token_is_renewed_once_and_the_page_repeated(sim, kv, logged_in):
    sim.add_fault(TASKS, queryContains="cursor=", status=401, times=1)
    assert sorted(listed(kv.probe("--list-tasks"))) == logged_in
    log = [(m, p) for m, p in paths(sim.requests()) if p != "/api/account/key-material"]
    assert log[:4] == [("GET", TASKS), ("GET", TASKS), ("POST", "/api/auth/refresh"), ("GET", TASKS)]
    second, repeat = sim.requests(path=TASKS)[1:3]
    assert cursors([second]) == cursors([repeat]) and bearer(second) != bearer(repeat)


def test_a_cursor_from_the_service_stays_one_query_value(sim, kv, logged_in):
    odd = "z&cursor=a#frag ment"
    sim.add_fault(TASKS, times=1, setHeaders={"x-next-cursor": odd})
    # Nothing sorts after "z", so the listing ends with the first page's two tasks.
    assert sorted(listed(kv.probe("--list-tasks"))) == logged_in[:2]
    second = sim.requests(path=TASKS)[1]
    assert "cursor=z%26cursor%3Da%23frag%20ment" in second["query"]
    assert cursors([second]) == [odd]


@pytest.mark.parametrize("fault,message", [
    ({"removeHeaders": [CONTRACT]},
     "korvella: refused: the API did not confirm immutable task pagination; "
     "deploy the compatible API before this CLI\n"),
    ({"setHeaders": {"x-next-cursor": "00000000-0000-0000-0000-000000000000"}, "times": 2},
     "korvella: http error: API returned the same task pagination cursor twice\n"),
])
def test_pages_that_would_lose_or_repeat_tasks_are_refused(sim, kv, logged_in, fault, message):
    sim.add_fault(TASKS, **dict({"times": 5}, **fault))
    r = kv.probe("--list-tasks")
    assert r.returncode == 1
    assert r.stderr == message
    assert "task: " not in r.stdout
