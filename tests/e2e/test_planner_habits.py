"""Habits, categories and check-ins through the real program: content sealed on this machine
under its own binding, a week of check-ins making the streak the listing shows, and the
refusals with their exact texts."""
import pytest

from planner_support import NO_TTY, EMAIL, account, applied, cli, kv, dry_run, never_sent, output, sealed, writes  # noqa: F401

FRIDAY = "2026-03-13"  # the service's today; the week runs from Monday 9 March


@pytest.fixture
def planner(sim, cli):
    sim.configure(today=FRIDAY)
    return cli


def test_a_habit_with_a_category_and_a_week_of_check_ins_shows_its_streak(sim, planner):
    category = applied(planner.korvella("category", "add", "--color", "red", input="Health\nheart\n"))
    assert (category["name"], category["iconKey"], category["colorToken"]) == ("Health", "heart", "red")
    assert sealed(sim, f"habitcategory:{category['id']}")["plaintext"] == '{"name":"Health","iconKey":"heart"}'

    habit = applied(planner.korvella("habit", "add", "--category", category["id"], "--cadence", "Daily",
                                     input="Morning run\nfive kilometres\n"))
    assert (habit["name"], habit["description"], habit["category"]) == ("Morning run", "five kilometres", "Health")
    assert sealed(sim, f"habit:{habit['id']}")["plaintext"] == \
        '{"name":"Morning run","description":"five kilometres","unit":null}'

    for day in range(9, 14):
        note = "windy\nnot this line\n" if day == 11 else ""
        logged = applied(planner.korvella("checkin", "log", habit["id"], f"2026-03-{day:02d}", input=note))
        assert (logged["date"], logged["status"], logged["value"]) == (f"2026-03-{day:02d}", "Complete", None)
    wednesday = sim.planner(EMAIL)["habits"][0]["checkIns"][2]
    assert sealed(sim, f"habitcheckin:{wednesday['id']}")["plaintext"] == '{"note":"windy"}'
    never_sent(sim, "Morning run", "five kilometres", "Health", "heart", "windy")

    listed = output(planner.korvella("habit", "list", "--json"))
    assert [(h["name"], h["currentStreakDays"], h["completedThisWeek"]) for h in listed] == [("Morning run", 5, 5)]
    rows = planner.korvella("habit", "list")
    assert rows.returncode == 0, rows.stderr
    assert rows.stdout == f"Morning run  (cadence=Daily, streak=5d)  {habit['id']}\n"

    # A second check-in on a day overwrites the first under its id; a cleared day ends the streak there.
    again = dry_run(planner.korvella("checkin", "log", habit["id"], "2026-03-12", "--status", "Partial",
                                     "--dry-run"), "log_habit_check_in")
    assert again == {"date": "2026-03-12", "habitId": habit["id"], "hasNote": False,
                     "overwritesExisting": True, "status": "Partial"}
    thursday = sim.planner(EMAIL)["habits"][0]["checkIns"][3]
    assert applied(planner.korvella("checkin", "log", habit["id"], "2026-03-12", "--status", "Partial"))["id"] == \
        thursday["id"]
    assert applied(planner.korvella("checkin", "clear", habit["id"], FRIDAY, "--yes")) == \
        {"cleared": True, "date": FRIDAY, "habitId": habit["id"]}
    after = output(planner.korvella("habit", "list", "--json"))[0]
    assert (after["currentStreakDays"], after["completedThisWeek"]) == (0, 3)


def test_set_keeps_what_is_not_given_and_archived_habits_take_no_check_in(sim, planner):
    [category] = sim.add_habit_categories(EMAIL, [{"name": "Mind", "iconKey": "brain", "colorToken": "teal"}])
    [habit] = sim.add_habits(EMAIL, [{"name": "Read", "description": "a chapter", "unit": "pages",
                                      "goalType": "Quantity", "targetValue": 20}])
    changed = applied(planner.korvella("habit", "set", habit["id"], "--cadence", "WeeklyTarget"))
    assert (changed["name"], changed["description"], changed["unit"], changed["cadence"], changed["goalType"]) == \
        ("Read", "a chapter", "pages", "WeeklyTarget", "Quantity")
    assert sealed(sim, f"habit:{habit['id']}")["plaintext"] == \
        '{"name":"Read","description":"a chapter","unit":"pages"}'
    recolored = applied(planner.korvella("category", "set", category["id"], "--color", "red"))
    assert (recolored["name"], recolored["iconKey"], recolored["colorToken"]) == ("Mind", "brain", "red")

    assert applied(planner.korvella("habit", "archive", habit["id"]))["isActive"] is False
    refused = planner.korvella("checkin", "log", habit["id"], FRIDAY)
    assert (refused.returncode, refused.stderr) == \
        (4, f"korvella: api error 404: habit {habit['id']} not found (active habits only)\n")
    archived = output(planner.korvella("habit", "list", "--include-archived", "--json"))
    assert [h["isActive"] for h in archived] == [False]


@pytest.mark.parametrize("kind,flag,action,binding,fresh", [
    ("habit", ["--goal", "Limit"], "update_habit", "habit", '{"name":"New name","description":null,"unit":null}'),
    ("category", ["--color", "red"], "update_habit_category", "habitcategory", '{"name":"New name","iconKey":"shapes"}'),
], ids=["habit", "category"])
def test_set_over_content_that_does_not_open_seals_a_fresh_one_only_when_it_is_named(sim, planner, kind, flag,
                                                                                     action, binding, fresh):
    seed = sim.add_habits if kind == "habit" else sim.add_habit_categories
    [record] = seed(EMAIL, [{"name": "x", "contentState": "garbled"}])
    sim.clear_requests()
    refused = planner.korvella(kind, "set", record["id"], *flag, input="")
    assert (refused.returncode, refused.stderr) == (
        1, f"korvella: refused: {kind} {record['id']} has content this device cannot open; give its name to replace "
           "that content with this update's values (the first line of the content on the command line, `name` in a "
           "tool call)\n")
    assert writes(sim.requests()) == []
    preview = dry_run(planner.korvella(kind, "set", record["id"], *flag, "--dry-run", input="New name\n"), action)
    assert (preview["current"]["name"], preview["proposed"]["name"]) == (None, "New name")
    assert applied(planner.korvella(kind, "set", record["id"], *flag, input="New name\n"))["name"] == "New name"
    assert sealed(sim, f"{binding}:{record['id']}")["plaintext"] == fresh


def test_every_dry_run_and_the_refused_deletion_send_no_write(sim, planner):
    [category] = sim.add_habit_categories(EMAIL, [{"name": "Mind"}])
    [habit] = sim.add_habits(EMAIL, [{"name": "Read"}])
    sim.clear_requests()
    runs = [
        (("category", "add", "--sort", "3"), "Body\n", "create_habit_category",
         {"colorToken": None, "iconKey": None, "name": "Body", "sortOrder": 3}),
        (("category", "set", category["id"], "--sort", "3"), "", "update_habit_category", None),
        (("category", "archive", category["id"]), None, "archive_habit_category", {"id": category["id"]}),
        (("category", "unarchive", category["id"]), None, "unarchive_habit_category", None),
        (("habit", "add", "--target", "2.5"), "Walk\n", "create_habit", None),
        (("habit", "set", habit["id"], "--goal", "Limit"), "", "update_habit", None),
        (("habit", "archive", habit["id"]), None, "archive_habit", None),
        (("habit", "unarchive", habit["id"]), None, "unarchive_habit", None),
        (("habit", "rm", habit["id"]), None, "delete_habit",
         {"id": habit["id"], "note": "Permanently deletes the habit and its check-ins."}),
        (("checkin", "log", habit["id"], FRIDAY), "note\n", "log_habit_check_in", None),
        (("checkin", "clear", habit["id"], FRIDAY), None, "clear_habit_check_in",
         {"date": FRIDAY, "habitId": habit["id"]}),
    ]
    for args, content, action, expected in runs:
        preview = dry_run(planner.korvella(*args, "--dry-run", input=content), action)
        if expected is not None:
            assert preview == expected, args
    assert writes(sim.requests()) == []
    for args in (("habit", "rm", habit["id"]), ("checkin", "clear", habit["id"], FRIDAY)):
        refused = planner.korvella(*args)
        assert (refused.returncode, refused.stderr) == (6, NO_TTY), args
    assert writes(sim.requests()) == []
