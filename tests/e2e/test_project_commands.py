"""Projects from the command line: created with a task-key prefix that its tasks then carry,
renamed and recoloured without losing what another client wrote, reordered, removed, and
read again after the shared project's key has advanced; every write's --dry-run sends no
write, and the refusals carry their exact texts and exit codes."""
import json

import pytest

from planner_support import NO_TTY, EMAIL, account, applied, cli, kv, dry_run, never_sent, output, sealed, writes  # noqa: F401

SHARED_REFUSAL = (
    "korvella: refused: this project is shared: its name/description are sealed under the shared project key "
    "(RK_P), so the assistant cannot edit them without breaking members' read. Change them from the web editor "
    "(it re-seals under RK_P via the owner-only project re-key).\n")


def project_ids(cli):
    return [p["id"] for p in output(cli.korvella("--json", "project", "list"))]


def test_a_project_with_a_task_key_prefix_gives_its_tasks_keys(sim, cli):
    preview = dry_run(cli.korvella("project", "add", "--task-key-prefix", " wi ", "--dry-run",
                                   input="  Website \n  the public site \n"), "create_project")
    assert preview == {"description": "  the public site ", "name": "  Website ", "taskKeyPrefix": " wi "}
    assert writes(sim.requests()) == []

    made = applied(cli.korvella("project", "add", "--task-key-prefix", " wi ",
                                input="  Website \n  the public site \n"))
    assert (made["name"], made["taskKeyPrefix"]) == ("  Website ", "WI")
    assert json.loads(sealed(sim, f"project:{made['id']}")["plaintext"]) == \
        {"name": "  Website ", "description": "the public site"}
    assert json.loads(sealed(sim, f"projecttaskkeyprefix:{made['id']}")["plaintext"])["name"] == "WI"

    first = applied(cli.korvella("task", "add", "--project", made["id"], input="Fix the header\n"))
    second = applied(cli.korvella("task", "add", "--project", made["id"], input="Fix the footer\n"))
    assert (first["taskKey"], second["taskKey"]) == ("WI-1", "WI-2")

    rows = cli.korvella("project", "list")
    assert rows.returncode == 0, rows.stderr
    assert f"  Website   (0 section(s), key=WI-#)  {made['id']}\n" in rows.stdout
    assert rows.stderr == "2 project(s)\n"
    never_sent(sim, "Website", "the public site")


def test_list_sorts_by_name_and_marks_names_it_cannot_open(sim, cli):
    sim.add_projects(EMAIL, [{"name": "beta"}, {"name": "Alpha"}, {"name": "x", "contentState": "garbled"}])
    listed = cli.korvella("project", "list", "--sort", "name")
    assert listed.returncode == 7, listed.stderr
    names = [line.split("  ")[0] for line in listed.stdout.splitlines()]
    assert names == ["Alpha", "beta", "Inbox", "<undecryptable>"]
    assert output(cli.korvella("--json", "project", "list", "--sort", "name"), code=7)[0]["name"] == "Alpha"
    bad_sort = cli.korvella("project", "list", "--sort", "Name")
    assert bad_sort.returncode == 2 and "possible values: name" in bad_sort.stderr


def test_set_renames_keeping_colour_and_turns_task_keys_off(sim, cli):
    made = sim.create_project(EMAIL, name="Old", color="violet", description="kept", taskKeyPrefix="OP")["record"]
    # A terminal-less run with nothing piped keeps the name and description as they are.
    unchanged = applied(cli.korvella("project", "set", made["id"], "--task-key-prefix", "", input=""))
    assert (unchanged["name"], unchanged["taskKeyPrefix"]) == ("Old", None)
    assert sim.project(made["id"])["record"]["taskKeysEnabled"] is False

    preview = dry_run(cli.korvella("project", "set", made["id"], "--dry-run", input="New\n"), "update_project")
    assert preview == {"current": {"name": "Old"}, "id": made["id"], "proposed": {"name": "New", "taskKeyPrefix": None}}
    renamed = applied(cli.korvella("project", "set", made["id"], input="New\n"))
    assert renamed["name"] == "New"
    assert json.loads(sealed(sim, f"project:{made['id']}")["plaintext"]) == \
        {"name": "New", "color": "violet", "description": "kept"}

    # --color changes only the colour: the piped text and the prefix flag stay unread.
    recoloured = applied(cli.korvella("project", "set", made["id"], "--color", "amber", "--task-key-prefix", "ZZ",
                                      input="Ignored\n"))
    assert (recoloured["name"], recoloured["taskKeyPrefix"]) == ("New", None)
    assert json.loads(sealed(sim, f"project:{made['id']}")["plaintext"]) == \
        {"name": "New", "color": "amber", "description": "kept"}


def test_set_over_content_that_does_not_open_seals_a_fresh_one_only_when_it_is_named(sim, cli):
    made = sim.create_project(EMAIL, name="x", plainName="Allotment", contentState="garbled")["record"]
    message = (f"korvella: refused: project {made['id']} has content this device cannot open; give its name to "
               "replace that content with this update's values (the first line of the content on the command "
               "line, `name` in a tool call)\n")
    for args in (["--task-key-prefix", "AL"], ["--task-key-prefix", "AL", "--dry-run"], ["--color", "sky"]):
        refused = cli.korvella("project", "set", made["id"], *args, input="")
        assert (refused.returncode, refused.stderr) == (1, message), args
    assert writes(sim.requests(path=f"/api/projects/{made['id']}")) == []

    # The current name the preview shows is the plaintext one the record carries.
    preview = dry_run(cli.korvella("project", "set", made["id"], "--dry-run", input="Plot 9\nthe far one\n"),
                      "update_project")
    assert preview == {"current": {"name": "Allotment"}, "id": made["id"],
                       "proposed": {"name": "Plot 9", "taskKeyPrefix": None}}
    renamed = applied(cli.korvella("project", "set", made["id"], input="Plot 9\nthe far one\n"))
    assert renamed["name"] == "Plot 9"
    assert json.loads(sealed(sim, f"project:{made['id']}")["plaintext"]) == \
        {"name": "Plot 9", "description": "the far one"}


def test_shared_project_refuses_renames_but_takes_a_colour_re_sealed_under_its_key(sim, cli):
    shared = sim.create_project(EMAIL, name="Team", shared=True, epochs=2, sections=[{"name": "Plans"}])["record"]
    for extra in ([], ["--dry-run"]):
        refused = cli.korvella("project", "set", shared["id"], *extra, input="Renamed\n")
        assert (refused.returncode, refused.stderr) == (1, SHARED_REFUSAL)
    preview = dry_run(cli.korvella("project", "set", shared["id"], "--color", "sky", "--dry-run"), "set_project_color")
    assert preview == {"id": shared["id"], "proposed": {"color": "sky"}, "shared": True}
    assert writes(sim.requests()) == []

    done = applied(cli.korvella("project", "set", shared["id"], "--color", "sky"))
    assert done == {"color": "sky", "id": shared["id"], "rekeyed": True, "shared": True}
    entry = sim.blobs(binding=f"project:{shared['id']}")[-1]
    assert entry["opened"] and entry["asExpected"], entry
    assert entry["openedBy"] == {"key": "resource", "resourceId": shared["id"], "epoch": 1}, entry
    assert json.loads(entry["plaintext"])["color"] == "sky"

    missing = cli.korvella("project", "set", "no-such-project", "--color", "sky", "--dry-run")
    assert (missing.returncode, missing.stderr) == (4, "korvella: api error 404: project no-such-project not found\n")


def test_reading_after_a_key_advance(sim, cli):
    shared = sim.create_project(EMAIL, name="Team", shared=True, taskKeyPrefix="TM",
                                sections=[{"name": "Backlog"}],
                                workflowStates=[{"name": "Todo", "behavior": "Ready"}])["record"]
    sim.rotate_project_key(shared["id"])
    [team] = [p for p in output(cli.korvella("--json", "project", "list")) if p["id"] == shared["id"]]
    assert (team["name"], team["taskKeyPrefix"]) == ("Team", "TM")
    sections = output(cli.korvella("--json", "project", "section", "list", shared["id"]))
    assert [s["name"] for s in sections] == ["Backlog"]
    workflow = output(cli.korvella("--json", "project", "workflow", "list", shared["id"]))
    assert [s["label"] for s in workflow["states"]] == ["Todo"]


def test_reorder_previews_the_left_out_projects_and_refuses_bad_lists(sim, cli):
    a, b, c = sim.add_projects(EMAIL, [{"name": "A"}, {"name": "B"}, {"name": "C"}])
    inbox = project_ids(cli)[0]
    preview = dry_run(cli.korvella("project", "reorder", c["id"], a["id"], "--dry-run"), "reorder_projects")
    assert [r["name"] for r in preview["currentOrder"]] == ["Inbox", "A", "B", "C"]
    assert [r["name"] for r in preview["proposedOrder"]] == ["C", "A"]
    assert [r["name"] for r in preview["appendedAfterInPriorOrder"]] == ["Inbox", "B"]
    assert writes(sim.requests()) == []

    done = applied(cli.korvella("project", "reorder", c["id"], a["id"]))
    assert done["reordered"] is True and [p["id"] for p in done["projects"]] == [inbox, c["id"], a["id"], b["id"]]

    sim.clear_requests()
    for ids, message in [([a["id"], a["id"]], "project reorder must not repeat a project id"),
                         ([a["id"], a["id"].upper()], f"project reorder lists {a['id'].upper()}, which is not a "
                                                      "project you can see")]:
        refused = cli.korvella("project", "reorder", *ids, "--dry-run")
        assert (refused.returncode, refused.stderr) == (6, f"korvella: configuration error: {message}\n")
    assert len(sim.requests(path="/api/projects/")) == 1  # the repeat is refused before the listing
    assert writes(sim.requests()) == []


def test_reorder_stored_but_not_listed_again_is_applied_with_a_warning(sim, cli):
    a, b = sim.add_projects(EMAIL, [{"name": "A"}, {"name": "B"}])
    sim.add_fault("/api/projects/", method="GET", status=500, after=1)
    done = cli.korvella("project", "reorder", b["id"], a["id"])
    assert done.returncode == 0, done.stderr
    assert done.stderr.startswith("korvella: warning: the new order was stored") and done.stderr.endswith("applied.\n")
    assert json.loads(done.stdout)["reordered"] is True
    assert [p["id"] for p in output(cli.korvella("--json", "project", "list"))][1:] == [b["id"], a["id"]]


def test_rm_asks_previews_and_deletes(sim, cli):
    made = sim.create_project(EMAIL, name="Doomed")["record"]
    piped = cli.korvella("project", "rm", made["id"], input="")
    assert (piped.returncode, piped.stderr) == (6, NO_TTY)
    preview = dry_run(cli.korvella("project", "rm", made["id"], "--dry-run"), "delete_project")
    assert preview == {"id": made["id"], "note": "Tasks in this project move to Inbox."}
    assert writes(sim.requests()) == []
    assert applied(cli.korvella("project", "rm", made["id"], "--yes")) == {"deleted": True, "id": made["id"]}
    assert made["id"] not in project_ids(cli)


@pytest.mark.parametrize("args", [
    ["project", "set", "p1", "--color", "sky", "--content-file", "name.txt"],
    ["--content-file", "name.txt", "project", "set", "p1", "--color", "sky"],
    ["project", "section", "rm", "p1", "s1"],
    ["project", "section", "rm", "p1", "s1", "--to-general", "--move-to", "s2"],
    ["project", "section", "reorder", "p1"],
    ["project", "reorder"],
    ["project", "workflow"],
])
def test_command_lines_the_parser_refuses(cli, args):
    result = cli.korvella(*args)
    assert result.returncode == 2, result.stderr
    assert result.stdout == ""
