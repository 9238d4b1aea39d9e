"""The `maint` commands as a user runs them: the integrity scan opens everything on this machine
and reports what no longer opens, such as a blob the service's storage damaged."""
import json

import pytest

from planner_support import EMAIL, account, cli, kv  # noqa: F401

NOTE = ("note: an actual scheme v1\u2192v2 conversion runs in the offline maintenance script "
        "(it needs v1 crypto), not this CLI.\n")
CLEAN = "all content decrypts under its bound AAD (scheme v2) \u2014 nothing to re-seal.\n"


def did_not(count):
    return f"{count} record(s) did NOT decrypt \u2014 possible tamper / anti-swap, or a legacy scheme.\n"


@pytest.fixture
def stocked(sim, cli):
    """Ten records across the kinds (the inbox project comes with the account)."""
    sim.configure(today="2026-03-13")
    tasks = sim.add_tasks(EMAIL, [{"content": {"title": f"Task {i}"}} for i in range(3)])
    sim.add_labels(EMAIL, [{"name": "Errands"}])
    sim.add_habit_categories(EMAIL, [{"name": "Health"}])
    [habit, archived] = sim.add_habits(EMAIL, [{"name": "Read"}, {"name": "Old", "archived": True}])
    [block] = sim.add_calendar_blocks(EMAIL, [{"title": "Dentist", "startsAt": "2026-03-13T09:00:00Z",
                                               "endsAt": "2026-03-13T10:00:00Z"}])
    listed = sim.planner(EMAIL)
    records = 3 + 1 + 1 + 1 + 2 + len(listed["calendars"]) + 1
    return {"tasks": tasks, "archived": archived["id"], "block": block["id"], "records": records}


def test_the_scan_reports_a_blob_the_service_corrupted(sim, cli, stocked):
    total = stocked["records"]
    r = cli.korvella("maint", "reseal")
    assert (r.returncode, r.stdout) == (0, "")
    assert r.stderr == f"integrity scan: {total} content record(s), 0 undecryptable.\n" + CLEAN + NOTE

    sim.corrupt("task", stocked["tasks"][1]["id"])
    sim.corrupt("habit", stocked["archived"])  # archived habits are scanned too
    sim.corrupt("block", stocked["block"])
    sim.clear_requests()
    r = cli.korvella("maint", "reseal")
    assert (r.returncode, r.stdout) == (7, "")
    assert r.stderr == f"integrity scan: {total} content record(s), 3 undecryptable.\n" + did_not(3) + NOTE
    # Nothing is written back: the scan only reads.
    assert [q for q in sim.requests() if q["method"] != "GET" and not q["path"].startswith("/api/auth/")] == []

    r = cli.korvella("maint", "reseal", "--json")
    assert (r.returncode, r.stderr) == (7, "")
    assert r.stdout == json.dumps({"allBoundV2": False, "contentRecords": total, "undecryptable": 3},
                                  indent=2) + "\n"


def test_content_from_a_newer_client_is_counted_but_not_as_undecryptable(sim, cli):
    sim.add_labels(EMAIL, [{"name": "Later", "contentState": "newer"}])
    r = cli.korvella("maint", "reseal", "--json")
    assert r.returncode == 0, r.stderr
    report = json.loads(r.stdout)
    assert report["undecryptable"] == 0 and report["allBoundV2"] is True and report["contentRecords"] >= 2


def test_a_failing_read_is_an_error_not_a_count(sim, cli):
    sim.add_fault("/api/calendar/blocks", status=503, json={"message": "maintenance"})
    r = cli.korvella("maint", "reseal")
    assert r.returncode == 1 and r.stdout == ""
    assert r.stderr.startswith("korvella: api error 503"), r.stderr


def test_the_group_and_its_usage(cli):
    bare = cli.korvella("maint")
    assert bare.returncode == 2 and "reseal" in bare.stderr
    assert cli.korvella("maint", "reseal", "extra").returncode == 2
