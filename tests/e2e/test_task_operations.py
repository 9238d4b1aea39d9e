"""The task operations of the core against the simulator, through the task probe, before the
task commands exist: every sealed document the client sends must open, at the simulator, under
the key and binding the service's own records call for, and no title may leave in plaintext."""
import json
import os

import pytest

from auth_support import EMAIL, account, kv  # noqa: F401

TASK_PROBE = os.environ.get("KORVELLA_TASK_PROBE", "task_probe")


@pytest.fixture
def ops(sim, kv, account):
    kv.login()
    sim.clear_requests()  # the login's own, publishing the new account's sharing key

    def run(action, args, apply=False):
        extra = ["--apply"] if apply else []
        r = kv.run(TASK_PROBE, action, json.dumps(args), *extra)
        assert r.returncode == 0, r.stderr
        first, _, rest = r.stdout.partition("\n")
        return first, json.loads(rest)
    return run


def sealed_as_expected(sim, since):
    """Every ledger entry of the requests after `since` opened under the expected key."""
    entries = [e for e in sim.blobs() if e["seq"] > since]
    assert entries, "nothing sealed was sent"
    for e in entries:
        assert e["opened"] and e.get("asExpected") is not False, e
        assert e.get("wellFormed", True), e
    return entries


def last_seq(sim):
    requests = sim.requests()
    return requests[-1]["seq"] if requests and "seq" in requests[-1] else len(requests)


def test_a_private_task_is_created_sealed_under_the_account_key(sim, ops):
    project = sim.create_project(EMAIL, name="Home")["record"]
    since = last_seq(sim)
    outcome, view = ops("create", {"title": "Buy milk", "details": "oat", "project_id": project["id"]})
    assert outcome == "outcome: applied" and view["title"] == "Buy milk"
    [entry] = sealed_as_expected(sim, since)
    assert entry["binding"] == f"task:{view['id']}" and entry["scheme"] == 2
    assert not sim.plaintext_sent("Buy milk")["found"]


def test_a_task_in_a_shared_project_gets_a_key_of_its_own_under_the_project_key(sim, ops):
    project = sim.create_project(EMAIL, name="Team", shared=True)["record"]
    since = last_seq(sim)
    _, view = ops("create", {"title": "Plan", "project_id": project["id"]})
    kinds = {e["kind"] for e in sealed_as_expected(sim, since)}
    assert {"content", "ownerWrap", "childWrap"} <= kinds
    assert view["title"] == "Plan"

    # A subtask joins its parent's key.
    since = last_seq(sim)
    _, child = ops("create", {"title": "Step", "project_id": project["id"], "parent_task_id": view["id"]})
    [entry] = sealed_as_expected(sim, since)
    assert entry["binding"] == f"task:{child['id']}"


def test_a_shared_task_waiting_for_its_leaf_key_gets_one_on_the_first_write_and_never_in_a_preview(sim, ops):
    project = sim.create_project(EMAIL, name="Team", shared=True)["record"]
    [task] = sim.add_tasks(EMAIL, [{"projectId": project["id"], "keyMode": "pending",
                                    "content": {"title": "Old"}}])
    sim.clear_requests()
    outcome, preview = ops("update", {"id": task["id"], "title": "New"})
    assert outcome == "outcome: dry-run update_task"
    assert preview["rotatesLeafKey"] is True and preview["saveVia"]["content"] == "rekey"
    assert {r["method"] for r in sim.requests()} <= {"GET"}

    since = last_seq(sim)
    outcome, view = ops("update", {"id": task["id"], "title": "New"}, apply=True)
    assert outcome == "outcome: applied" and view["title"] == "New"
    sealed_as_expected(sim, since)
    # The batched key read of the answer goes out as a POST, but writes nothing.
    posted = [r["path"] for r in sim.requests()
              if r["method"] == "POST" and r["path"] != "/api/sharing/resources/read-materials"]
    assert posted == [f"/api/sharing/tasks/{task['id']}/rotate-project-leaf", f"/api/tasks/{task['id']}/rekey"]


def test_a_private_task_moves_into_a_shared_project_with_its_comments_and_attachments(sim, ops):
    home = sim.create_project(EMAIL, name="Home")["record"]
    team = sim.create_project(EMAIL, name="Team", shared=True)["record"]
    [task] = sim.add_tasks(EMAIL, [{"projectId": home["id"], "content": {"title": "Report"},
                                    "comments": [{"body": "first draft"}],
                                    "attachments": [{"fileName": "notes.txt", "data": "some notes"}]}])
    _, preview = ops("update", {"id": task["id"], "project_id": team["id"]})
    assert (preview["subtreeRows"], preview["comments"], preview["attachments"]) == (1, 1, 1)

    since = last_seq(sim)
    outcome, view = ops("update", {"id": task["id"], "project_id": team["id"], "priority": "High"}, apply=True)
    assert outcome == "outcome: applied"
    assert view["projectId"] == team["id"] and view["title"] == "Report" and view["priority"] == "High"
    fields = {e["field"].split("[")[0].split(".")[0] for e in sealed_as_expected(sim, since)}
    assert {"taskRows", "comments", "attachments", "resourceKeys", "upsertWraps"} <= fields
    assert not sim.plaintext_sent("first draft")["found"]


def test_a_task_in_an_organization_project_is_sealed_under_the_project_key(sim, kv):
    admin = "admin@korvella.example"
    sim.create_account(admin, "admin password", sharingIdentity=True)
    kv.login(email=admin, password="admin password")
    org = sim.create_org(admin, name="Acme")["record"]
    project = sim.create_org_project(org["id"], name="Roadmap")["record"]
    since = last_seq(sim)
    r = kv.run(TASK_PROBE, "--email", admin, "create", json.dumps({"title": "Q3 goals", "project_id": project["id"]}))
    assert r.returncode == 0, r.stderr
    view = json.loads(r.stdout.partition("\n")[2])
    [entry] = sealed_as_expected(sim, since)
    assert entry["binding"] == f"task:{view['id']}" and entry["scheme"] == 3
    assert view["title"] == "Q3 goals"


def test_a_private_update_is_one_put_that_carries_the_scope_as_given(sim, ops, kv):
    home = sim.create_project(EMAIL, name="Home")["record"]
    [task] = sim.add_tasks(EMAIL, [{"projectId": home["id"], "content": {"title": "Old", "details": "keep"}}])
    since = last_seq(sim)
    _, view = ops("update", {"id": task["id"], "title": "New", "recurrence_scope": "EntireSeries"}, apply=True)
    assert (view["title"], view["details"]) == ("New", "keep")
    sealed_as_expected(sim, since)
    [put] = [r for r in sim.requests() if r["method"] == "PUT"]
    assert json.loads(put["body"])["recurrenceScope"] == "EntireSeries"

    sim.clear_requests()
    r = kv.run(TASK_PROBE, "update", json.dumps({"id": task["id"], "recurrence_scope": "entireseries"}), "--apply")
    assert r.returncode == 1
    assert r.stderr == ('korvella: api error 400: {"title":"Bad Request","status":400,"detail":"recurrenceScope '
                        "must be one of ThisOccurrence, ThisAndFollowing, EntireSeries, got 'entireseries'\"}\n")
    [put] = [x for x in sim.requests() if x["method"] == "PUT"]
    assert json.loads(put["body"])["recurrenceScope"] == "entireseries"
