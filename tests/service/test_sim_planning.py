"""The planning summary, counted from the service's own tasks, habits and blocks."""
import pytest

from task_support import Member

OWNER = "pia@korvella.example"
WEDNESDAY = "2026-06-10"


@pytest.fixture
def pia(sim):
    sim.configure(today=WEDNESDAY)
    return Member(sim, OWNER)


def summary(member, query=""):
    answer = member.call("GET", "/api/planning/summary" + query)
    assert answer.status == 200, answer.body
    return answer.json()


def test_the_day_and_its_week_are_counted_from_tasks_habits_and_blocks(sim, pia):
    sim.add_tasks(OWNER, tasks=[
        {"dueAt": "2026-06-10T09:00:00Z", "priority": "High"},
        {"dueAt": "2026-06-10", "priority": "Critical"},
        {"dueAt": "2026-06-10T17:00:00Z"},
        {"dueAt": "2026-06-12T09:00:00Z"},  # later in the week
        {"dueAt": "2026-06-10T09:00:00Z", "isCompleted": True, "completedAt": "2026-06-10T11:00:00Z"},
        {"dueAt": "2026-06-01T09:00:00Z", "isCompleted": True, "completedAt": "2026-06-09T08:00:00Z"},
        {"dueAt": "2026-06-10T09:00:00Z", "canceledAt": "2026-06-09T08:00:00Z"},
        {"dueAt": "2026-06-17T09:00:00Z"},  # next week
    ])
    sim.add_habits(OWNER, [
        {"name": "Read", "checkIns": [{"date": "2026-06-10"}, {"date": "2026-06-08"}]},
        {"name": "Walk", "checkIns": [{"date": "2026-06-09"}, {"date": "2026-06-10", "status": "Partial"}]},
        {"name": "Old", "archived": True, "checkIns": [{"date": "2026-06-10"}]}])
    sim.add_calendar_blocks(OWNER, [
        {"title": "A", "startsAt": "2026-06-10T09:00:00Z", "endsAt": "2026-06-10T11:00:00Z"},
        {"title": "B", "startsAt": "2026-06-10T10:00:00Z", "endsAt": "2026-06-10T12:00:00Z"},  # overlaps A
        {"title": "Night", "startsAt": "2026-06-10T23:00:00Z", "endsAt": "2026-06-11T01:00:00Z", "external": True},
        {"title": "Free", "startsAt": "2026-06-10T14:00:00Z", "endsAt": "2026-06-10T15:00:00Z",
         "busyStatus": "Free"},
        {"title": "Friday", "startsAt": "2026-06-12T09:00:00Z", "endsAt": "2026-06-12T10:30:00Z"}])
    figures = summary(pia)
    assert figures["daily"] == {
        "date": WEDNESDAY, "openTaskCount": 3, "completedTaskCount": 1, "highPriorityOpenTaskCount": 2,
        "activeHabitCount": 2, "completedHabitCount": 1, "calendarBlockCount": 4, "busyMinutes": 240,
        "korvellaOwnedBlockCount": 3, "pressure": "moderate"}
    assert figures["weekly"] == {
        "weekStart": "2026-06-08", "weekEnd": "2026-06-14", "openTaskCount": 4, "completedTaskCount": 2,
        "activeHabitCount": 2, "completedHabitCount": 3, "calendarBlockCount": 5, "busyMinutes": 390,
        "korvellaOwnedBlockCount": 4, "pressure": "low"}
    assert list(figures["daily"]) == ["date", "openTaskCount", "completedTaskCount", "highPriorityOpenTaskCount",
                                      "activeHabitCount", "completedHabitCount", "calendarBlockCount",
                                      "busyMinutes", "korvellaOwnedBlockCount", "pressure"]
    # Another day of another week, named in the query.
    other = summary(pia, "?date=2026-06-17")
    assert (other["daily"]["openTaskCount"], other["weekly"]["weekStart"], other["weekly"]["busyMinutes"]) == \
        (1, "2026-06-15", 0)


@pytest.mark.parametrize("busy_hours,open_tasks,word", [(0, 0, "low"), (3, 2, "moderate"), (8, 0, "high"),
                                                       (12, 0, "overloaded")])
def test_pressure_grows_with_busy_time_and_open_tasks(sim, pia, busy_hours, open_tasks, word):
    if busy_hours:
        sim.add_calendar_blocks(OWNER, count=busy_hours, count_start=f"{WEDNESDAY}T08:00:00Z")
    sim.add_tasks(OWNER, tasks=[{"dueAt": WEDNESDAY}] * open_tasks)
    assert summary(pia)["daily"]["pressure"] == word


def test_a_date_that_is_not_a_day_is_refused(sim, pia):
    assert pia.call("GET", "/api/planning/summary?date=10.06.2026").status == 400
    assert Member(sim, "quinn@korvella.example").call("GET", "/api/planning/summary").json()["daily"]["date"] == \
        WEDNESDAY
