"""The client version gate: refusal, warnings, and at most one question per six hours."""
import time

import pytest

from auth_support import EMAIL, LOGIN, PASSWORD, account, kv, paths, store  # noqa: F401

SERVICE, USER = "korvella-cli-version-check", "last-checked-unix"
REFUSED = ("korvella: refused: Korvella client 0.1.68 is below the required v0.2.0-rc.1; run `korvella "
           "self-update` and restart Claude Desktop.\n")


def test_a_client_below_the_minimum_is_refused_before_the_prelogin(sim, account, kv, store):
    sim.set_client_version("0.3.0", "v0.2.0-rc.1")
    for _ in range(2):  # the refusal is not remembered: the next run asks again
        r = kv.korvella("auth", "login", "--email", EMAIL, input=PASSWORD)
        assert (r.returncode, r.stdout, r.stderr) == (1, "", REFUSED)
    assert paths(sim.requests()) == [("GET", "/api/meta/client")] * 2
    assert store.get(SERVICE, USER) is None


def test_a_refusal_in_the_cached_attempt_sends_no_login(sim, account, kv, store):
    kv.login()
    store.put(SERVICE, USER, "0")
    sim.set_client_version("0.3.0", "v0.2.0-rc.1")
    sim.clear_requests()
    r = kv.probe()
    assert (r.returncode, r.stderr) == (1, REFUSED)
    assert paths(sim.requests()) == [("GET", "/api/meta/client")]


def test_an_outdated_client_is_warned_and_the_time_recorded(sim, account, kv, store):
    sim.set_client_version("0.2.0", "0.1.68")
    before = int(time.time())
    r = kv.login()
    assert r.stderr == ("Korvella client 0.1.68 is older than the current 0.2.0; run `korvella self-update` when "
                        "convenient.\n")
    assert before <= int(store.get(SERVICE, USER)) <= int(time.time())


@pytest.mark.parametrize("fault", [{"status": 503, "body": "down"}, {"status": 200, "json": {"current": "1.0.0"}},
                                   {"status": 200, "json": {"current": "1.0", "minimum": "9.9.9"}}])
def test_a_failing_or_unreadable_answer_passes_silently_and_is_recorded(sim, account, kv, store, fault):
    sim.add_fault("/api/meta/client", **fault)
    r = kv.login()
    assert r.stderr == ""
    assert store.get(SERVICE, USER) is not None


@pytest.mark.parametrize("stored, asks", [
    (lambda now: now - 21600, True),
    (lambda now: now - 21599 + 30, False),
    (lambda now: now + 3600, False),
    (lambda now: "abc", True),
    (lambda now: "-5", True),
    (lambda now: "", True),
])
def test_the_version_is_asked_at_most_once_per_six_hours(sim, account, kv, store, stored, asks):
    kv.login()
    store.put(SERVICE, USER, str(stored(int(time.time()))))
    sim.clear_requests()
    assert kv.probe().returncode == 0
    asked = ("GET", "/api/meta/client") in paths(sim.requests())
    assert asked == asks
    if asks:
        assert abs(int(store.get(SERVICE, USER)) - time.time()) < 60
