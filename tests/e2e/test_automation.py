"""`automation evaluate` as a user runs it: one page of the change feed, the created tasks proposed
for their project's evaluation state from the opened names, written only with --confirm."""
import json

import pytest

from planner_support import EMAIL, account, cli, kv, output, writes  # noqa: F401

NEXT = ["Review the decrypted title/details locally and decide whether the task is actionable.",
        "If it is actionable, move it to Ready; otherwise split it into subtasks, relations, or WorkItems."]
RESYNC = ("sync cursor no longer served by the server (journal retention): nothing evaluated. "
          "Re-run with --since 0 to re-read from the journal head.\n")


@pytest.fixture
def pipeline(sim, cli):
    """A project with a workflow (Inbox, the default, and Triage not ready; Done ready) and one
    without; a task created in each."""
    made = sim.create_project(EMAIL, name="Pipeline", workflowEnabled=True, workflowStates=[
        {"name": "Inbox", "behavior": "NotReady", "isDefault": True},
        {"name": "Triage", "behavior": "NotReady"},
        {"name": "Done", "behavior": "Ready"}])["record"]
    plain = sim.create_project(EMAIL, name="Plain")["record"]
    states = {s["id"]: s for s in made["workflowStates"]}
    triage = next(i for i, s in states.items() if s["behavior"] == "NotReady" and not s["isDefault"])
    [sorted_task, other] = sim.add_tasks(EMAIL, [
        {"projectId": made["id"], "content": {"title": "Sort the mail"}},
        {"projectId": plain["id"], "content": {"title": "Water plants"}}])
    return {"project": made["id"], "plain": plain["id"], "triage": triage, "task": sorted_task["id"],
            "other": other["id"]}


def report_of(result):
    assert result.returncode == 0, (result.stdout, result.stderr)
    return json.loads(result.stdout)


def test_a_dry_run_proposes_and_writes_nothing(sim, cli, pipeline):
    sim.clear_requests()
    r = cli.korvella("automation", "evaluate")
    report = report_of(r)
    assert r.stderr == "[dry-run] 2 automation proposal(s), 0 applied (re-run with --confirm to apply).\n"
    assert writes(sim.requests()) == []
    feed = [q for q in sim.requests() if q["path"] == "/api/sync/changes"]
    assert [q["query"] for q in feed] == ["since=0"]
    assert (report["rule"], report["changesRead"], report["dryRun"], report["appliedCount"]) == \
        ("captured_needs_evaluation", 2, True, 0)
    assert report["fullRefreshRequired"] is False and report["hasMore"] is False
    first, second = report["proposals"]
    assert first == {
        "action": "setWorkflowState", "applied": False, "currentWorkflowStateId": None, "dryRun": True,
        "eventType": "TaskCreated", "projectId": pipeline["project"], "projectName": "Pipeline",
        "proposedNextActions": NEXT, "reason": None, "rule": "captured_needs_evaluation",
        "sequence": first["sequence"], "taskId": pipeline["task"], "taskTitle": "Sort the mail",
        "workflowBehavior": "NotReady", "workflowStateId": pipeline["triage"], "workflowStateLabel": "Triage"}
    assert (second["taskId"], second["action"], second["workflowStateId"], second["proposedNextActions"],
            second["reason"]) == (pipeline["other"], "skip", None, [],
                                  "project workflow is disabled or has no NotReady evaluation state")
    assert report["cursor"] == second["sequence"]
    # The keys come out sorted, as every printed object's do.
    assert list(json.loads(r.stdout)) == sorted(report)


def test_confirm_writes_each_proposed_state_once_and_keeps_the_content(sim, cli, pipeline):
    sim.clear_requests()
    r = cli.korvella("automation", "evaluate", "--confirm")
    report = report_of(r)
    assert r.stderr == "applied 1 of 2 automation proposal(s).\n"
    assert writes(sim.requests()) == [("PUT", f"/api/tasks/{pipeline['task']}")]
    assert (report["dryRun"], report["appliedCount"]) == (False, 1)
    assert [(p["applied"], p["dryRun"]) for p in report["proposals"]] == [(True, False), (False, False)]
    moved = output(cli.korvella("task", "get", pipeline["task"], "--json"))
    assert (moved["workflowStateId"], moved["title"]) == (pipeline["triage"], "Sort the mail")

    # Read again from the head: the task is where the rule wants it, so nothing is written.
    sim.clear_requests()
    again = report_of(cli.korvella("automation", "evaluate", "--confirm", "--json"))
    assert writes(sim.requests()) == []
    assert again["proposals"][0]["action"] == "keepWorkflowState"
    assert again["proposals"][0]["reason"] == "task is already in the selected evaluation state"
    # From the cursor on, the only change is the update just written: read, not evaluated.
    later = report_of(cli.korvella("automation", "evaluate", "--since", str(report["cursor"]), "--json"))
    assert (later["changesRead"], later["proposals"]) == (1, [])


def test_dry_run_wins_over_confirm_and_json_prints_only_the_report(sim, cli, pipeline):
    sim.clear_requests()
    r = cli.korvella("automation", "evaluate", "--confirm", "--dry-run", "--json")
    report = report_of(r)
    assert r.stderr == "" and writes(sim.requests()) == []
    assert report["dryRun"] is True and report["proposals"][0]["applied"] is False


def test_the_project_restriction_and_changes_the_service_sends_bare(sim, cli, pipeline):
    only = report_of(cli.korvella("automation", "evaluate", "--project", "  pipeline "))
    assert [p["taskId"] for p in only["proposals"]] == [pipeline["task"]]
    assert len(report_of(cli.korvella("automation", "evaluate", "--project", "   "))["proposals"]) == 2
    by_id = report_of(cli.korvella("automation", "evaluate", "--project", pipeline["plain"].upper()))
    assert [p["taskId"] for p in by_id["proposals"]] == [pipeline["other"]]

    start = only["cursor"]
    sim.add_sync_changes(EMAIL, [
        {"surface": "tasks", "entityId": pipeline["task"], "operation": "0"},                   # a creation
        {"surface": "tasks", "entityId": pipeline["task"], "operation": "1"},                   # an update
        {"surface": "tasks", "entityId": pipeline["task"], "operation": "0", "eventType": " TaskCreated"}])
    fresh = report_of(cli.korvella("automation", "evaluate", "--since", str(start)))
    assert fresh["changesRead"] == 3
    assert [p["sequence"] for p in fresh["proposals"]] == [start + 1]


def test_a_position_the_journal_no_longer_keeps_asks_for_a_resync(sim, cli, pipeline):
    sim.set_sync_retention(2)
    sim.clear_requests()
    r = cli.korvella("automation", "evaluate", "--since", "1", "--confirm")
    report = report_of(r)
    assert r.stderr == RESYNC
    assert (report["cursor"], report["fullRefreshRequired"], report["changesRead"], report["proposals"]) == \
        (0, True, 0, [])
    # Nothing is listed after a resync.
    assert [q["path"] for q in sim.requests() if q["path"].startswith("/api/tasks")] == []


@pytest.mark.parametrize("args", [["--since=-1"], ["--since", "abc"], ["--since", "18446744073709551616"],
                                  ["run"]])
def test_usage_errors(cli, args):
    r = cli.korvella("automation", "evaluate", *args) if args != ["run"] else cli.korvella("automation", "run")
    assert r.returncode == 2, r.stderr
