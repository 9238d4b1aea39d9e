"""Dry runs: a create shows its preview without logging in, every other write reads what its
preview shows and sends nothing that changes the service; the JSON form is one object."""
import pytest

from task_cli_support import EMAIL, cli, dry_run, output, writes  # noqa: F401
from auth_support import account, kv  # noqa: F401


@pytest.fixture
def home(sim, account):
    return sim.create_project(EMAIL, name="Home")["record"]["id"]


@pytest.fixture
def tasks(sim, home):
    """A parent with one subtask, and a recurring task: answers their ids."""
    parent, plants = sim.add_tasks(EMAIL, tasks=[
        {"projectId": home, "content": {"title": "Parent"}},
        {"projectId": home, "content": {"title": "Water the plants"}, "recurrenceFrequency": "Daily",
         "recurrenceSeriesId": "0191f2c4-2222-7222-8222-222222222222", "dueAt": "2026-06-01T08:00:00Z"}])
    [child] = sim.add_tasks(EMAIL, tasks=[{"projectId": home, "parentTaskId": parent["id"],
                                           "content": {"title": "Child"}}])
    return parent["id"], child["id"], plants["id"]


def test_creates_preview_from_their_own_input_without_a_session(sim, cli, home, tmp_path):
    attached = tmp_path / "notes.md"
    sim.clear_requests()
    add = dry_run(cli.korvella("task", "add", "--project", home, "--dry-run", "--label", "a",
                               input="Title\nDetails\n"), "create_task")
    assert (add["title"], add["details"], add["projectId"], add["labelIds"], add["priority"]) == \
        ("Title", "Details", home, ["a"], None)
    comment = output(cli.korvella("--json", "task", "comment", "add", "T", "--dry-run", input="Hello\n"))
    assert comment == {"action": "create_task_comment", "applied": False, "dryRun": True,
                       "preview": {"body": "Hello", "taskId": "T"}}
    relation = dry_run(cli.korvella("task", "relation", "add", "S", "T", "--kind", "Custom", "--dry-run",
                                    input="depends on\n"), "create_task_relation")
    assert relation == {"customLabel": "depends on", "kind": "Custom", "sourceTaskId": "S", "targetTaskId": "T"}
    attach = dry_run(cli.korvella("task", "attach", "add", "T", "--file", str(attached), "--dry-run"),
                     "add_task_attachment")
    assert attach == {"contentType": "text/markdown", "file": str(attached), "fileName": "notes.md", "taskId": "T"}
    assert sim.requests() == []


def test_other_writes_read_and_preview_but_never_write(sim, cli, tasks):
    parent, child, plants = tasks
    previews = [
        (["task", "set", parent, "--priority", "High"], "update_task"),
        (["task", "block", parent], "update_task"),
        (["task", "done", parent], "complete_task"),
        (["task", "cancel", parent], "cancel_task"),
        (["task", "skip", plants], "skip_task"),
        (["task", "pause", plants], "pause_task"),
        (["task", "rm", plants, "--scope", "EntireSeries"], "delete_task"),
        (["task", "reorder", parent, child], "reorder_subtasks"),
        (["task", "comment", "set", parent, "C"], "update_task_comment"),
        (["task", "comment", "rm", parent, "C"], "delete_task_comment"),
        (["task", "relation", "rm", parent, "R"], "delete_task_relation"),
        (["task", "attach", "rm", parent, "A"], "delete_task_attachment"),
    ]
    shown = {}
    for line, action in previews:
        sim.clear_requests()
        # Piped input and no --yes: a dry run asks nothing, not even for the destructive ones.
        shown[line[1]] = dry_run(cli.korvella(*line, "--dry-run", input="Body\n"), action)
        assert writes(sim.requests()) == [], line
    assert shown["done"] == {"currentlyCompleted": False, "id": parent, "title": "Parent"}
    assert shown["skip"]["dueAt"] == "2026-06-01T08:00:00Z" and shown["skip"]["recurrenceFrequency"] == "Daily"
    assert shown["rm"] == {"id": plants, "recurrenceScope": "EntireSeries", "recurring": True,
                           "title": "Water the plants"}
    assert [row["title"] for row in shown["reorder"]["current"]] == ["Child"]
    assert (shown["set"]["current"]["priority"], shown["set"]["proposed"]["priority"]) == ("Medium", "High")
    assert shown["block"]["proposed"]["isBlocked"] is True
    assert sim.task(parent)["record"]["priority"] == "Medium"


def test_a_dry_run_in_json_is_one_object_on_standard_output(sim, cli, tasks):
    parent, _, _ = tasks
    result = cli.korvella("--json", "task", "done", parent, "--dry-run")
    assert result.returncode == 0 and result.stderr == ""
    assert output(result) == {"action": "complete_task", "applied": False, "dryRun": True,
                              "preview": {"currentlyCompleted": False, "id": parent, "title": "Parent"}}
