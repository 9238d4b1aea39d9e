"""An account's whole state, listed at once and emptied of content, so that what a backup puts
back can be compared with what was there."""
import pytest

from task_support import Member

OWNER = "pia@korvella.example"
OTHER = "olaf@korvella.example"


@pytest.fixture
def pia(sim):
    return Member(sim, OWNER)


def test_the_state_lists_every_kind_and_emptying_keeps_the_account_usable(sim, pia):
    Member(sim, OTHER)
    sim.add_tasks(OTHER, count=2)
    project = sim.create_project(OWNER, name="P", sections=[{"name": "S"}])["record"]
    sim.add_tasks(OWNER, [{"projectId": project["id"], "content": {"title": "t"}}])
    sim.add_labels(OWNER, [{"name": "L"}])
    sim.add_habit_categories(OWNER, [{"name": "C"}])
    sim.add_habits(OWNER, [{"name": "H"}, {"name": "Old", "archived": True}])
    sim.add_calendar_blocks(OWNER, [{"title": "B", "startsAt": "2026-03-13T09:00:00Z",
                                     "endsAt": "2026-03-13T10:00:00Z"}])
    before = sim.state_of(OWNER)
    assert {k: len(v) for k, v in before.items() if k != "calendars"} == {
        "tasks": 1, "projects": 2, "labels": 1, "categories": 1, "habits": 2, "blocks": 1}
    assert len(before["calendars"]) >= 1
    assert [p["id"] for p in before["projects"]] == sorted(p["id"] for p in before["projects"])

    assert sim.empty_account(OWNER) == {"tasks": 1, "projects": 1, "labels": 1, "categories": 1, "habits": 2,
                                        "blocks": 1}
    after = sim.state_of(OWNER)
    assert [p["id"] for p in after["projects"]] == [pia.inbox]
    assert after["calendars"] == before["calendars"]
    assert all(after[k] == [] for k in ("tasks", "labels", "categories", "habits", "blocks"))
    # Another account keeps its own.
    assert len(sim.state_of(OTHER)["tasks"]) == 2
    assert pia.call("GET", "/api/tasks/?include=all").status == 200
