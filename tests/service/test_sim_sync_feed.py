"""The metadata change feed: each account reads its own task changes after a position, a page at a
time, and a position the journal no longer keeps is answered with a resync."""
import pytest

from task_support import Member

OWNER = "pia@korvella.example"
OTHER = "olaf@korvella.example"


@pytest.fixture
def pia(sim):
    return Member(sim, OWNER)


def feed(member, since=0):
    answer = member.call("GET", f"/api/sync/changes?since={since}")
    assert answer.status == 200, answer.body
    return answer.json()


def test_task_writes_are_journalled_for_their_owner_only(sim, pia):
    olaf = Member(sim, OTHER)
    [mine] = sim.add_tasks(OWNER, [{"content": {"title": "x"}}])
    sim.add_tasks(OTHER, count=1)
    assert pia.call("DELETE", f"/api/tasks/{mine['id']}?recurrenceScope=ThisOccurrence").status == 204
    page = feed(pia)
    assert [(c["surface"], c["entityId"], c["operation"], c["eventType"]) for c in page["changes"]] == [
        ("tasks", mine["id"], "Created", "TaskCreated"), ("tasks", mine["id"], "Deleted", "TaskDeleted")]
    assert page["cursor"] == page["changes"][-1]["sequence"] and page["hasMore"] is False
    assert page["resyncRequired"] is False
    # After the last position there is nothing new, and the cursor stays where it was asked.
    assert feed(pia, page["cursor"]) == {"cursor": page["cursor"], "hasMore": False, "changes": [],
                                         "resyncRequired": False}
    assert len(feed(olaf)["changes"]) == 1


def test_pages_hold_a_hundred_and_say_there_is_more(sim, pia):
    sim.add_tasks(OWNER, count=150)
    first = feed(pia)
    assert len(first["changes"]) == 100 and first["hasMore"] is True
    second = feed(pia, first["cursor"])
    assert len(second["changes"]) == 50 and second["hasMore"] is False
    sequences = [c["sequence"] for c in first["changes"] + second["changes"]]
    assert sequences == sorted(set(sequences))


def test_injected_entries_and_retention(sim, pia):
    [odd, gone] = sim.add_sync_changes(OWNER, [{"surface": "tasks", "entityId": "e", "operation": "0"},
                                               {"surface": "projects", "entityId": "p", "operation": "1"}])
    assert odd["eventType"] == "" and feed(pia)["changes"] == [odd, gone]
    sim.set_sync_retention(gone["sequence"])
    [later] = sim.add_sync_changes(OWNER, [{"surface": "calendar", "entityId": "b", "operation": "1",
                                             "eventType": "Moved"}])
    assert feed(pia, odd["sequence"]) == {"cursor": 0, "hasMore": False, "changes": [], "resyncRequired": True}
    # From the head, or from the floor itself: what is still kept.
    assert feed(pia, 0)["changes"] == [later] == feed(pia, gone["sequence"])["changes"]
    assert pia.call("GET", "/api/sync/changes?since=-1").status == 400
