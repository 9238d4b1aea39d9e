"""`search` as a user runs it: every candidate read and opened on this machine, the query matched
here as the listings compare text (full Unicode lower-casing, accents kept), and exit code 7 when
some content did not open, whether or not it matched."""
import pytest

from planner_support import EMAIL, account, cli, kv, never_sent, output  # noqa: F401

LISTINGS = {"/api/tasks/", "/api/projects/", "/api/labels/", "/api/habits/categories", "/api/habits/",
            "/api/calendar/blocks"}
UNSEARCHED = "one or more items could not be searched because encrypted content did not open locally.\n"


@pytest.fixture
def content(sim, cli):
    """One account holding a little of every kind, all opening; answers the ids by name."""
    sim.configure(today="2026-03-13")
    [errands] = sim.add_labels(EMAIL, [{"name": "Errands"}])
    project = sim.create_project(EMAIL, name="Milk run", sections=[{"name": "Dairy aisle"}])["record"]
    tasks = sim.add_tasks(EMAIL, [
        {"content": {"title": "Buy milk", "details": "two litres"}, "labelIds": [errands["id"]]},
        {"content": {"title": "CR\u00c8ME BR\u00dbL\u00c9E", "details": None}},
        {"content": {"title": "\u041f\u0420\u0418\u0412\u0415\u0422 notes"}, "isCompleted": True},
    ])
    [category] = sim.add_habit_categories(EMAIL, [{"name": "Health"}])
    [habit, archived] = sim.add_habits(EMAIL, [
        {"name": "Drink water", "description": "eight glasses", "categoryId": category["id"]},
        {"name": "Drink milk", "archived": True},
    ])
    [block] = sim.add_calendar_blocks(EMAIL, [
        {"title": "Dentist", "location": "Milk street", "startsAt": "2026-03-13T09:00:00Z",
         "endsAt": "2026-03-13T10:00:00Z"}])
    return {"label": errands["id"], "project": project["id"], "milk": tasks[0]["id"], "creme": tasks[1]["id"],
            "privet": tasks[2]["id"], "category": category["id"], "habit": habit["id"],
            "archived": archived["id"], "block": block["id"]}


def hits(result, code=0):
    return [(h["kind"], h["id"]) for h in output(result, code)]


def test_each_kind_is_matched_on_its_own_fields_in_fetch_order(sim, cli, content):
    sim.clear_requests()
    # "milk" is a task title, a project name; not the archived habit, nor the block's location.
    assert hits(cli.korvella("search", "milk", "--json")) == [("task", content["milk"]),
                                                             ("project", content["project"])]
    never_sent(sim, "milk")
    # A section name, a label, a habit's category and description, a block's title.
    assert hits(cli.korvella("search", "dairy", "--json")) == [("project", content["project"])]
    assert hits(cli.korvella("search", "errands buy", "--json")) == [("task", content["milk"])]
    assert hits(cli.korvella("search", "health", "--json")) == [("category", content["category"]),
                                                               ("habit", content["habit"])]
    assert hits(cli.korvella("search", "GLASS", "--json")) == [("habit", content["habit"])]
    assert hits(cli.korvella("search", "dent", "--json")) == [("calendar", content["block"])]
    # Punctuation only matches every candidate, the completed task included.
    everything = hits(cli.korvella("search", "?!", "--json"))
    # The inbox comes with every account.
    assert [k for k, _ in everything] == ["task"] * 3 + ["project"] * 2 + ["label", "category", "habit", "calendar"]


def test_text_is_compared_lower_cased_with_accents_kept(cli, content):
    assert hits(cli.korvella("search", "cr\u00e8me-br\u00fbl", "--json")) == [("task", content["creme"])]
    assert hits(cli.korvella("search", "creme", "--json")) == []
    # Beyond ASCII: a Cyrillic title in capitals, a query in small letters.
    assert hits(cli.korvella("search", "\u043f\u0440\u0438\u0432\u0435\u0442", "--json")) == \
        [("task", content["privet"])]


def test_the_rows_and_the_count(cli, content):
    r = cli.korvella("search", "drink")
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("habit: Drink water") and r.stdout.count("\n") == 1, r.stdout
    assert r.stderr == "1 match(es)\n"
    none = cli.korvella("search", "zebra")
    assert (none.returncode, none.stdout, none.stderr) == (0, "", "0 match(es)\n")
    assert cli.korvella("search", "zebra", "--json").stdout == "[]\n"
    quiet = cli.korvella("search", "drink", "--quiet")
    assert (quiet.returncode, quiet.stdout) == (0, "1\n")


def test_type_reads_only_that_kind_with_its_window(sim, cli, content):
    sim.clear_requests()
    assert hits(cli.korvella("search", "drink", "--type", "habit", "--json", "--week", "2026-03-09")) == \
        [("habit", content["habit"])]
    reads = [r for r in sim.requests() if r["path"] in LISTINGS]
    assert [r["path"] for r in reads] == ["/api/habits/"], reads
    assert "weekStart=2026-03-09" in reads[0]["query"] and "includeArchived" not in reads[0]["query"]

    sim.clear_requests()
    assert hits(cli.korvella("search", "dentist", "--type", "calendar", "--start", "2026-03-14",
                             "--end", "2026-03-20", "--json")) == []
    [blocks] = [r for r in sim.requests() if r["path"] == "/api/calendar/blocks"]
    assert "start=2026-03-14" in blocks["query"] and "end=2026-03-20" in blocks["query"]


def test_content_that_did_not_open_gives_seven_matched_or_not(sim, cli, content):
    # A task carrying another task's sealed content: its binding does not hold, nothing opens.
    milk = sim.task(content["milk"])["record"]
    [broken] = sim.add_tasks(EMAIL, [{"encryptedContent": milk["encryptedContent"],
                                      "labelIds": [content["label"]]}])

    # Matched on its label, listed as unreadable; the listing's own code says so. The label
    # itself matches too.
    r = cli.korvella("search", "errands")
    assert r.returncode == 7, r.stderr
    [row] = [line for line in r.stdout.splitlines() if broken["id"] in line]
    assert row.startswith("task: ") and "<undecryptable>" in row, r.stdout
    assert r.stderr == "3 match(es)\n"
    assert sorted(h["id"] for h in output(cli.korvella("search", "errands", "--json"), 7)) == \
        sorted([content["milk"], broken["id"], content["label"]])
    quiet = cli.korvella("search", "errands", "--quiet")
    assert (quiet.returncode, quiet.stdout) == (7, "3\n")
    assert UNSEARCHED in quiet.stderr

    # Not matched: not listed, but the search says it could not look inside.
    r = cli.korvella("search", "drink")
    assert (r.returncode, r.stderr) == (7, "1 match(es)\n" + UNSEARCHED)
    assert broken["id"] not in r.stdout
    # Outside the kinds searched, it plays no part.
    r = cli.korvella("search", "drink", "--type", "habit")
    assert (r.returncode, r.stderr) == (0, "1 match(es)\n")


def test_a_failing_read_prints_nothing(sim, cli, content):
    sim.add_fault("/api/labels/", status=500, json={"message": "down"})
    r = cli.korvella("search", "milk")
    assert r.returncode == 1 and r.stdout == "", r
    assert r.stderr.startswith("korvella: api error 500"), r.stderr
