"""Corrupting stored content: one bit of the tag flipped, so the blob keeps its form but no longer
opens under the key and binding it was sealed with."""
import base64

import nacl.exceptions
import pytest

import reference_client as ref
from task_support import Member

OWNER = "pia@korvella.example"


@pytest.fixture
def pia(sim):
    return Member(sim, OWNER)


def test_a_corrupted_task_keeps_its_form_and_stops_opening(sim, pia):
    [task] = sim.add_tasks(OWNER, [{"content": {"title": "Keep me"}}])
    sealed = task["encryptedContent"]
    assert ref.open_sealed_blob(sealed, pia.dek, f"task:{task['id']}")
    changed = sim.corrupt("task", task["id"])
    assert changed["before"] == sealed
    after = pia.task(task["id"])["encryptedContent"]
    assert after == changed["after"] and len(base64.b64decode(after)) == len(base64.b64decode(sealed))
    assert base64.b64decode(after)[:-1] == base64.b64decode(sealed)[:-1]
    with pytest.raises(nacl.exceptions.CryptoError):
        ref.open_sealed_blob(after, pia.dek, f"task:{task['id']}")


@pytest.mark.parametrize("kind", ["project", "label", "category", "habit", "calendar", "block"])
def test_every_kind_of_record_can_be_corrupted(sim, pia, kind):
    made = {
        "project": lambda: sim.create_project(OWNER, name="P")["record"],
        "label": lambda: sim.add_labels(OWNER, [{"name": "L"}])[0],
        "category": lambda: sim.add_habit_categories(OWNER, [{"name": "C"}])[0],
        "habit": lambda: sim.add_habits(OWNER, [{"name": "H"}])[0],
        "calendar": lambda: sim.add_calendars(OWNER, [{"name": "Cal"}])[0],
        "block": lambda: sim.add_calendar_blocks(OWNER, [{"title": "B", "startsAt": "2026-03-13T09:00:00Z",
                                                          "endsAt": "2026-03-13T10:00:00Z"}])[0],
    }[kind]()
    changed = sim.corrupt(kind, made["id"])
    assert changed["before"] != changed["after"]


def test_refusals(sim, pia):
    with pytest.raises(Exception):
        sim.corrupt("task", "no-such-task")
    with pytest.raises(Exception):
        sim.corrupt("comment", "x")
