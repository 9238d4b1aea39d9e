"""A project's sections and workflow from the command line: every section write sends the
entries it does not change byte for byte as they were, a removal moves the section's tasks in
the same write after saying how many, a workflow set from a JSON document is sealed label by
label; dry runs read but never write, and the refusals carry their exact texts."""
import json

import pytest

from planner_support import NO_TTY, EMAIL, account, applied, cli, kv, dry_run, never_sent, output, sealed, writes  # noqa: F401

CONFIG = "korvella: configuration error: "


def catalogue(sim, project_id):
    """{section id: sealed name} as the service holds them, in display order."""
    return {s["id"]: s["encryptedContent"] for s in sim.project(project_id)["record"]["sections"]}


@pytest.fixture
def board(sim, cli):
    made = sim.create_project(EMAIL, name="Board", sections=[{"name": "Todo"}, {"name": "Doing"}, {"name": "Done"}])
    return made["record"]["id"]


def test_section_writes_leave_the_other_entries_untouched(sim, cli, board):
    before = catalogue(sim, board)
    todo, doing, done = before

    preview = dry_run(cli.korvella("project", "section", "add", board, "--dry-run", input="  Review  \n"),
                      "add_project_section")
    assert (preview["currentSectionCount"], preview["section"]["name"], preview["shared"]) == (3, "Review", False)
    assert writes(sim.requests()) == []
    added = applied(cli.korvella("project", "section", "add", board, input="  Review  \n"))
    assert [(s["name"], s["sortOrder"]) for s in added["sections"]] == \
        [("Todo", 0), ("Doing", 1), ("Done", 2), ("Review", 3)]
    after = catalogue(sim, board)
    review = list(after)[3]
    assert {k: after[k] for k in before} == before
    assert json.loads(sealed(sim, f"section:{review}")["plaintext"])["name"] == "Review"

    renamed = applied(cli.korvella("project", "section", "set", board, doing, input="In progress\n"))
    assert [s["name"] for s in renamed["sections"]] == ["Todo", "In progress", "Done", "Review"]
    changed = catalogue(sim, board)
    assert {k: changed[k] for k in (todo, done, review)} == {k: after[k] for k in (todo, done, review)}

    reordered = applied(cli.korvella("project", "section", "reorder", board, review, done, doing, todo))
    assert [s["id"] for s in reordered["sections"]] == [review, done, doing, todo]
    assert catalogue(sim, board) == {k: changed[k] for k in (review, done, doing, todo)}

    rows = cli.korvella("project", "section", "list", board)
    assert (rows.returncode, rows.stderr) == (0, "4 section(s)\n")
    assert rows.stdout.splitlines() == [f"{review}  Review", f"{done}  Done", f"{doing}  In progress", f"{todo}  Todo"]
    assert [s["name"] for s in output(cli.korvella("--json", "project", "section", "list", board))] == \
        ["Review", "Done", "In progress", "Todo"]
    never_sent(sim, "Review", "In progress")


def test_removing_a_section_says_what_moves_then_moves_it_in_the_same_write(sim, cli, board):
    todo, doing, done = catalogue(sim, board)
    for _ in range(2):
        applied(cli.korvella("task", "add", "--project", board, "--section", doing, input="Moving task\n"))
    sim.clear_requests()

    preview = dry_run(cli.korvella("project", "section", "rm", board, doing, "--move-to", todo, "--dry-run"),
                      "remove_project_section")
    assert preview == {"moveToSectionId": todo, "note": "The section and task reassignment are applied atomically.",
                       "projectId": board, "sectionId": doing, "taskCount": 2}
    piped = cli.korvella("project", "section", "rm", board, doing, "--to-general", input="")
    assert (piped.returncode, piped.stderr) == (6, f"2 task(s) will move from section {doing} to General.\n{NO_TTY}")
    for destination in (doing, "no-such-section"):
        refused = cli.korvella("project", "section", "rm", board, doing, "--move-to", destination, "--yes")
        assert (refused.returncode, refused.stderr) == \
            (6, f"{CONFIG}the destination must be another section in the same project\n")
    assert writes(sim.requests()) == []

    done_rm = cli.korvella("project", "section", "rm", board, doing, "--move-to", todo, "--yes")
    assert done_rm.returncode == 0, done_rm.stderr
    assert done_rm.stderr == f"2 task(s) will move from section {doing} to section {todo}.\napplied.\n"
    result = json.loads(done_rm.stdout)
    assert result["removedSections"] == [{"moveToSectionId": todo, "sectionId": doing, "taskCount": 2}]
    assert result["reassignedTaskCount"] == 2 and [s["id"] for s in result["sections"]] == [todo, done]


@pytest.mark.parametrize("ids", [["A", "B", "A"], ["A", "B"], ["A", "B", "C", "X"]])
def test_a_reorder_must_name_every_section_once(sim, cli, board, ids):
    names = dict(zip("ABC", catalogue(sim, board)))
    for extra in ([], ["--dry-run"]):
        refused = cli.korvella("project", "section", "reorder", board, *[names.get(i, i) for i in ids], *extra)
        assert (refused.returncode, refused.stderr) == \
            (6, f"{CONFIG}project section reorder must contain every current section id exactly once\n")
    assert writes(sim.requests()) == []


def test_section_refusals(sim, cli, board):
    todo = list(catalogue(sim, board))[0]
    unknown = cli.korvella("project", "section", "set", board, "s-unknown", input="Name\n")
    assert (unknown.returncode, unknown.stderr) == \
        (4, f"korvella: api error 404: section s-unknown not found in project {board}\n")
    blank = cli.korvella("project", "section", "set", board, todo, input="   \n")
    assert (blank.returncode, blank.stderr) == (6, f"{CONFIG}project section set requires section name from "
                                                   "--content-file or stdin; content is never a command argument\n")
    missing = cli.korvella("project", "section", "add", "no-such-project", input="Name\n")
    assert (missing.returncode, missing.stderr) == (4, "korvella: api error 404: project no-such-project not found\n")
    assert writes(sim.requests()) == []


WORKFLOW = {"enabled": True, "states": [
    {"label": " Todo ", "behavior": "Ready", "color": None, "isDefault": True, "sortOrder": 9},
    {"id": None, "label": "Blocked", "behavior": "Waiting", "color": "amber"},
]}


def test_a_workflow_is_enabled_and_its_states_labelled(sim, cli, tmp_path):
    made = sim.create_project(EMAIL, name="Flow", workflowStates=[{"name": "Old", "behavior": "Active"}])["record"]
    document = json.dumps(WORKFLOW)
    first = dry_run(cli.korvella("project", "workflow", "set", made["id"], "--dry-run", input=document),
                    "replace_project_workflow_states")
    second = dry_run(cli.korvella("project", "workflow", "set", made["id"], "--dry-run", input=document),
                     "replace_project_workflow_states")
    assert first["current"]["enabled"] is False and [s["label"] for s in first["current"]["states"]] == ["Old"]
    assert [(s["label"], s["sortOrder"], s["isDefault"]) for s in first["proposed"]["states"]] == \
        [("Todo", 0, True), ("Blocked", 1, False)]
    assert first["proposed"]["states"][0]["id"] != second["proposed"]["states"][0]["id"]  # minted, never kept
    assert writes(sim.requests()) == []

    path = tmp_path / "workflow.json"
    path.write_text("\ufeff" + document + "\r\n", encoding="utf-8")
    result = applied(cli.korvella("--content-file", str(path), "project", "workflow", "set", made["id"]))
    assert result["enabled"] is True
    assert [(s["label"], s["behavior"], s["color"]) for s in result["states"]] == \
        [("Todo", "Ready", None), ("Blocked", "Waiting", "amber")]
    for state in result["states"]:
        assert json.loads(sealed(sim, f"workflowstate:{state['id']}")["plaintext"])["name"] == state["label"]

    listed = cli.korvella("project", "workflow", "list", made["id"])
    assert listed.returncode == 0, listed.stderr
    ids = [s["id"] for s in result["states"]]
    assert listed.stdout.splitlines() == [f"Todo  (behavior=Ready, default)  {ids[0]}",
                                          f"Blocked  (behavior=Waiting, color=amber)  {ids[1]}"]
    assert listed.stderr == "2 workflow state(s); workflow enabled\n"
    never_sent(sim, "Blocked")


@pytest.mark.parametrize("document,message", [
    ('{"states": []}', "invalid workflow JSON document: missing field `enabled`"),
    ('{"enabled": true, "enabled": false}', "invalid workflow JSON document: duplicate field `enabled`"),
    ('{"enabled": true, "states": [{"label": "  ", "behavior": "Ready"}]}', "workflow state labels must be non-empty"),
])
def test_workflow_documents_that_are_refused(sim, cli, document, message):
    made = sim.create_project(EMAIL, name="Flow")["record"]
    refused = cli.korvella("project", "workflow", "set", made["id"], "--dry-run", input=document)
    assert refused.returncode == 6 and refused.stderr.startswith(f"{CONFIG}{message}"), refused.stderr
    assert writes(sim.requests()) == []
