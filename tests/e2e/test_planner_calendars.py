"""Calendars, time blocks and the planning summary through the real program: a recurring
series sealed under its series, one occurrence moved without naming the series, the series
deleted, conflicts refused with exit code 5 and accepted when soft, and the summary of a day
and its week as the service counts them."""
import json

import pytest

from planner_support import (CONFLICT, EMAIL, NO_TTY, account, applied, cli, dry_run, kv, never_sent,  # noqa: F401
                             output, sealed, writes)

MONDAY = "2026-06-08"


def at(day, hour, minute=0):
    return f"2026-06-{day:02d}T{hour:02d}:{minute:02d}:00Z"


@pytest.fixture
def planner(sim, cli):
    sim.configure(today=MONDAY)
    return cli


def series_blocks(sim, series):
    return [b for b in sim.planner(EMAIL)["blocks"] if b.get("recurrenceSeriesId") == series]


def test_a_recurring_series_is_sealed_once_moved_by_occurrence_and_deleted_whole(sim, planner):
    work = applied(planner.korvella("calendar", "manage", "add", "--color", "crimson", "--default",
                                    input="Work\n"))
    assert (work["name"], work["isDefault"], work["colorToken"]) == ("Work", True, "crimson")
    assert sealed(sim, f"calendar:{work['id']}")["plaintext"] == '{"name":"Work"}'

    made = applied(planner.korvella("calendar", "add", "--start", at(8, 9), "--end", at(8, 10), "--recur", "Weekly",
                                    "--remind", "15", "--remind", "0", "--location", "  Room 4 ",
                                    input="Standup\nbring notes\n"))
    series = made["recurrenceSeriesId"]
    assert (made["title"], made["location"], made["description"], made["reminderMinutesBefore"]) == \
        ("Standup", "Room 4", "bring notes", [15, 0])
    assert sealed(sim, f"series:{series}")["plaintext"] == \
        '{"title":"Standup","location":"Room 4","description":"bring notes"}'
    assert len(series_blocks(sim, series)) > 4
    assert [b["korvellaCalendarId"] for b in series_blocks(sim, series)][:1] == [work["id"]]
    never_sent(sim, "Standup", "bring notes", "Room 4", "Work")

    listed = output(planner.korvella("calendar", "list", "--start", "2026-06-08", "--end", "2026-06-28", "--json"))
    assert [(b["title"], b["startsAt"]) for b in listed] == \
        [("Standup", at(8, 9)), ("Standup", at(15, 9)), ("Standup", at(22, 9))]

    # The second occurrence moves an hour later; its series is found in the listing, so its
    # content stays readable under the series binding for every other occurrence too.
    second = listed[1]["id"]
    moved = applied(planner.korvella("calendar", "move", second, "--start", at(15, 10), "--end", at(15, 11),
                                     input="Standup (late)\n"))
    assert (moved["title"], moved["startsAt"], moved["location"]) == ("Standup (late)", at(15, 10), None)
    assert sealed(sim, f"series:{series}")["plaintext"] == '{"title":"Standup (late)"}'
    assert sim.blobs(binding=f"calendarblock:{second}") == []
    starts = [b["startsAt"] for b in series_blocks(sim, series)][:3]
    assert starts == [at(8, 9), at(15, 10), at(22, 9)]

    deleted = applied(planner.korvella("calendar", "rm", second, "--scope", "EntireSeries", "--yes"))
    assert deleted == {"deleted": True, "id": second, "recurrenceScope": "EntireSeries"}
    assert series_blocks(sim, series) == []


def test_a_conflict_exits_with_5_and_a_soft_one_goes_through_when_allowed(sim, planner):
    sim.add_calendar_blocks(EMAIL, [{"title": "Gym", "startsAt": at(9, 9), "endsAt": at(9, 11)},
                                    {"title": "Flight", "startsAt": at(10, 9), "endsAt": at(10, 11), "external": True}])
    sim.clear_requests()
    clash = ("calendar", "add", "--start", at(9, 10), "--end", at(9, 12))
    refused = planner.korvella(*clash, input="Focus\n")
    assert (refused.returncode, refused.stderr) == (5, CONFLICT)
    report = json.loads(refused.stdout)
    assert (report["classification"], report["conflictCount"], report["conflicts"][0]["startsAt"]) == \
        ("soft", 1, at(9, 9))
    as_json = planner.korvella(*clash, "--json", input="Focus\n")
    assert (as_json.returncode, as_json.stderr) == (5, "")
    assert json.loads(as_json.stdout) == {"applied": False, "conflict": report}
    assert [b["title"] for b in output(planner.korvella("calendar", "list", "--json"))] == ["Gym", "Flight"]

    accepted = applied(planner.korvella(*clash, "--allow-soft-conflict", input="Focus\n"))
    assert accepted["startsAt"] == at(9, 10)
    hard = planner.korvella("calendar", "add", "--start", at(10, 10), "--end", at(10, 12), "--allow-soft-conflict",
                            input="Focus\n")
    assert hard.returncode == 5 and json.loads(hard.stdout)["classification"] == "hard"
    # A move onto the mirrored event is refused the same way and leaves the block where it was.
    moved = planner.korvella("calendar", "move", accepted["id"], "--start", at(10, 9), "--end", at(10, 10),
                             input="Focus\n")
    assert (moved.returncode, moved.stderr) == (5, CONFLICT)
    assert [b["startsAt"] for b in sim.planner(EMAIL)["blocks"] if b["id"] == accepted["id"]] == [at(9, 10)]


def test_a_single_block_moves_to_any_time_as_given_and_one_the_listing_does_not_hold_is_refused(sim, planner):
    [block] = sim.add_calendar_blocks(EMAIL, [{"title": "Dentist", "startsAt": at(9, 9), "endsAt": at(9, 10)}])
    sim.clear_requests()
    # Years away: the lookup reads every day a block can be on, not the days around the new start.
    far = applied(planner.korvella("calendar", "move", block["id"], "--start", "2031-01-02T09:00:00+01:00",
                                   "--end", "2031-01-02T10:00:00+01:00", input="Dentist\n"))
    assert (far["title"], far["recurrenceSeriesId"]) == ("Dentist", None)
    assert sealed(sim, f"calendarblock:{block['id']}")["plaintext"] == '{"title":"Dentist"}'
    # The times go out as given: the service is the one to read them.
    odd = planner.korvella("calendar", "move", block["id"], "--start", "next monday", "--end", at(9, 10),
                           input="Dentist\n")
    assert (odd.returncode, odd.stderr) == \
        (1, 'korvella: api error 400: {"title":"Bad Request","status":400,"detail":"startsAt and endsAt must be '
            'ISO 8601 times with a zone"}\n')
    sent = [json.loads(r["body"])["startsAt"] for r in sim.requests(path=f"/api/calendar/blocks/{block['id']}")]
    assert sent == ["2031-01-02T09:00:00+01:00", "next monday"]
    assert [r["query"] for r in sim.requests(path="/api/calendar/blocks", method="GET")] == \
        ["start=0001-01-01&end=9999-12-31"] * 2

    sim.clear_requests()
    unknown = "0190b0c4-0000-7000-8000-000000000001"
    refused = planner.korvella("calendar", "move", unknown, "--start", at(9, 9), "--end", at(9, 10), input="X\n")
    assert (refused.returncode, refused.stderr) == (
        1, f"korvella: refused: cannot tell whether calendar block {unknown} belongs to a recurring series (the "
           "block listing does not hold it); pass its series id to move it\n")
    assert writes(sim.requests()) == []


def test_calendars_are_renamed_hidden_and_refused_where_the_service_refuses(sim, planner):
    [home] = sim.add_calendars(EMAIL, [{"name": "Home", "colorToken": "blue"}])
    renamed = applied(planner.korvella("calendar", "manage", "set", home["id"], "--hidden", input="Family\n"))
    assert (renamed["name"], renamed["isVisible"], renamed["colorToken"]) == ("Family", False, "blue")
    rows = planner.korvella("calendar", "manage", "list", "--sort", "name")
    assert rows.returncode == 0, rows.stderr
    assert [line.split("  ")[0] for line in rows.stdout.splitlines()] == ["Calendar", "Family"]
    default = [c for c in sim.planner(EMAIL)["calendars"] if c["isDefault"]][0]
    refused = planner.korvella("calendar", "manage", "rm", default["id"], "--yes")
    assert refused.returncode == 5 and refused.stderr.startswith("korvella: api error 409: ")
    missing = planner.korvella("calendar", "manage", "set", "nope", "--visible")
    assert (missing.returncode, missing.stderr) == (4, "korvella: api error 404: calendar nope not found\n")


def test_every_dry_run_sends_no_write_and_deletions_need_yes(sim, planner):
    [home] = sim.add_calendars(EMAIL, [{"name": "Home"}])
    [block] = sim.add_calendar_blocks(EMAIL, [{"title": "Gym", "startsAt": at(9, 9), "endsAt": at(9, 10)}])
    sim.clear_requests()
    runs = [
        (("calendar", "add", "--start", at(9, 12), "--end", at(9, 13)), "Lunch\nwith Bo\n", "create_calendar_block",
         {"allowSoftConflict": False, "description": "with Bo", "endsAt": at(9, 13), "korvellaCalendarId": None,
          "location": None, "recurrenceFrequency": None, "reminderMinutesBefore": [], "startsAt": at(9, 12),
          "taskId": None, "title": "Lunch"}),
        (("calendar", "move", block["id"], "--start", at(9, 10), "--end", at(9, 11), "--scope", "EntireSeries"),
         "Gym\n", "update_calendar_block",
         {"id": block["id"], "proposed": {"endsAt": at(9, 11), "korvellaCalendarId": None, "startsAt": at(9, 10),
                                          "taskId": None, "title": "Gym"},
          "recurrenceScope": "EntireSeries", "recurring": False}),
        (("calendar", "rm", block["id"]), None, "delete_calendar_block",
         {"id": block["id"], "recurrenceScope": "ThisOccurrence"}),
        (("calendar", "manage", "add", "--hidden", "--sort=-1"), "Trips\n", "create_calendar",
         {"colorToken": None, "isVisible": False, "kind": None, "name": "Trips", "sortOrder": -1}),
        (("calendar", "manage", "set", home["id"], "--color", "red"), "", "update_calendar", None),
        (("calendar", "manage", "archive", home["id"]), None, "archive_calendar", None),
        (("calendar", "manage", "unarchive", home["id"]), None, "unarchive_calendar", None),
        (("calendar", "manage", "rm", home["id"]), None, "delete_calendar", None),
    ]
    for args, content, action, expected in runs:
        preview = dry_run(planner.korvella(*args, "--dry-run", input=content), action)
        if expected is not None:
            assert preview == expected, args
    assert writes(sim.requests()) == []
    for args, content in ((("calendar", "rm", block["id"]), None),
                          (("calendar", "manage", "rm", home["id"]), None),
                          (("calendar", "move", block["id"], "--start", at(9, 10), "--end", at(9, 11),
                            "--scope", "ThisAndFollowing"), "Gym\n")):
        refused = planner.korvella(*args, input=content)
        assert (refused.returncode, refused.stderr) == (6, NO_TTY), args
    assert writes(sim.requests()) == []


def test_the_planning_summary_of_a_day_and_its_week(sim, planner):
    wednesday = "2026-06-10"
    sim.add_tasks(EMAIL, tasks=[{"dueAt": at(10, 9), "priority": "High"}, {"dueAt": at(10, 17)},
                                {"dueAt": at(12, 9)},
                                {"dueAt": at(10, 9), "isCompleted": True, "completedAt": at(10, 11)}])
    sim.add_habits(EMAIL, [{"name": "Read", "checkIns": [{"date": wednesday}, {"date": MONDAY}]},
                           {"name": "Walk", "checkIns": [{"date": "2026-06-09"}]}])
    sim.add_calendar_blocks(EMAIL, [{"title": "A", "startsAt": at(10, 9), "endsAt": at(10, 11)},
                                    {"title": "B", "startsAt": at(10, 10), "endsAt": at(10, 12)},
                                    {"title": "C", "startsAt": at(12, 9), "endsAt": at(12, 10, 30)}])
    summary = output(planner.korvella("planning", "today", "--date", wednesday, "--json"))
    assert summary == {
        "daily": {"activeHabits": 2, "busyMinutes": 180, "calendarBlocks": 2, "completedHabits": 1,
                  "completedTasks": 1, "date": wednesday, "highPriorityOpenTasks": 1, "openTasks": 2,
                  "pressure": "moderate"},
        "weekly": {"activeHabits": 2, "busyMinutes": 270, "calendarBlocks": 3, "completedHabits": 3,
                   "completedTasks": 1, "openTasks": 3, "pressure": "low", "weekEnd": "2026-06-14",
                   "weekStart": MONDAY}}
    [request] = sim.requests(path="/api/planning/summary")
    assert request["query"] == f"date={wednesday}"
    lines = planner.korvella("planning", "today")
    assert lines.returncode == 0, lines.stderr
    assert lines.stdout == (f'Today ({MONDAY}): 0 open / 0 done tasks, 1 habits done, 0 blocks (0 min), pressure="low"\n'
                            'Week:  3 open / 1 done tasks, 3 habits done, 3 blocks (270 min), pressure="low"\n')
    assert sim.requests(path="/api/planning/summary")[-1]["query"] == ""
