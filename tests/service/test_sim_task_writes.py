"""Creating and writing tasks: what the service stores, what it refuses, and what the
ledger says about the content it was sent."""
import base64

import pytest

import reference_client as ref
from task_support import Member, create_body, minted_body, update_body

OWNER = "olga@korvella.example"
MEMBER = "mark@korvella.example"


@pytest.fixture
def olga(sim):
    return Member(sim, OWNER)


@pytest.fixture
def shared(sim, olga):
    """A project of Olga's shared with Mark as an editor, its key at epochs 0 and 1."""
    mark = Member(sim, MEMBER)
    project = sim.create_project(OWNER, name="Launch", shared=True, epochs=2,
                                 members=[{"email": MEMBER, "role": "editor"}])
    key = base64.b64decode(project["keys"]["1"])
    return mark, project["record"]["id"], key


def create(member, body):
    return member.call("POST", "/api/tasks/", body)


def test_a_private_task_is_stored_and_its_content_opens_under_the_account_key(sim, olga):
    body = create_body(olga.dek, olga.inbox, "Write the report", "by Friday", dueAt="2026-06-05T14:00:00Z")
    answer = create(olga, body)
    assert answer.status == 201
    task = answer.json()
    assert (task["id"], task["contentVersion"], task["projectId"], task["dueAt"], task["priority"]) == \
        (body["id"], 0, olga.inbox, "2026-06-05T14:00:00Z", "Medium")
    assert ref.open_sealed_blob(task["encryptedContent"], olga.dek, "task:" + body["id"]) == \
        {"title": "Write the report", "details": "by Friday"}
    [entry] = sim.blobs(blob=body["encryptedContent"])
    assert entry["opened"] and entry["asExpected"] and entry["wellFormed"]
    assert (entry["binding"], entry["scheme"], entry["openedBy"]) == \
        ("task:" + body["id"], 2, {"key": "account", "account": OWNER})
    assert olga.listed_ids() == {body["id"]}


def test_a_recurring_task_is_bound_to_its_series(sim, olga):
    series = ref.uuid7()
    body = create_body(olga.dek, olga.inbox, "Water plants", recurrenceFrequency="weekly",
                       recurrenceSeriesId=series)
    task = create(olga, body).json()
    assert (task["recurrenceFrequency"], task["recurrenceSeriesId"]) == ("Weekly", series)
    assert sim.blobs(blob=body["encryptedContent"])[0]["binding"] == f"series:{series}"


@pytest.mark.parametrize("change,status", [
    ({"id": "0191f2c4-1111-4111-8111-111111111111"}, 400),  # a version-4 id
    ({"Priority": "High"}, 400),  # a member the service does not know
    ({"priority": "Urgent"}, 400),
    ({"recurrenceFrequency": "Daily"}, 400),  # recurring without a series id
    ({"recurrenceSeriesId": "0191f2c4-1111-7111-8111-111111111111"}, 400),  # a series without recurrence
    ({"projectId": "0191f2c4-2222-7222-8222-222222222222"}, 404),
    ({"workflowStateId": "0191f2c4-3333-7333-8333-333333333333"}, 400),
    ({"labelIds": ["0191f2c4-4444-7444-8444-444444444444"]}, 400),
    ({"sharedCreation": {"resourceId": "x", "keyEpoch": 0}}, 400),  # key material in a private project
])
def test_create_requests_a_service_would_refuse(sim, olga, change, status):
    body = create_body(olga.dek, olga.inbox, "Odd")
    body.update(change)
    assert create(olga, body).status == status
    assert olga.listed_ids() == set()


def test_content_sealed_under_a_resource_key_is_refused_in_a_private_project(sim, olga):
    body = create_body(bytes(32), olga.inbox, "Wrong key", epoch=0)
    answer = create(olga, body)
    assert answer.status == 400 and "scheme 2" in answer.json()["detail"]


def test_a_repeated_create_returns_the_same_task_and_another_body_with_its_id_conflicts(sim, olga):
    body = create_body(olga.dek, olga.inbox, "Once")
    first = create(olga, body)
    assert create(olga, body).json() == first.json()
    assert create(olga, dict(body, priority="High")).status == 409
    assert len(olga.listed_ids()) == 1


def test_a_minted_task_in_a_shared_project_hands_over_its_key(sim, olga, shared):
    mark, project_id, project_key = shared
    body, task_key = minted_body(mark, project_id, project_key, 1, "Draft the plan")
    task = create(mark, body).json()
    assert (task["resourceId"], task["resourceKind"], task["projectResourceId"]) == (task["id"], "Task", project_id)
    kinds = {e["kind"]: e for e in sim.blobs(path="/api/tasks/")}
    assert kinds["ownerWrap"]["openedBy"] == {"key": "account", "account": MEMBER}
    assert kinds["childWrap"]["openedBy"] == {"key": "resource", "resourceId": project_id, "epoch": 1}
    content = kinds["content"]
    assert content["openedBy"] == {"key": "resource", "resourceId": task["id"], "epoch": 1} and content["asExpected"]
    # Both the owner and the member see it; an outsider does not.
    assert task["id"] in olga.listed_ids() and task["id"] in mark.listed_ids()
    assert Member(sim, "otto@korvella.example").call("GET", f"/api/tasks/{task['id']}").status == 404


def test_a_minted_task_without_an_owner_copy_is_reached_through_the_project(sim, olga, shared):
    """A creator that holds no account key (an agent without it) sends no owner copy: the
    service files none, and the task's key is reached through the project's door."""
    mark, project_id, project_key = shared
    body, task_key = minted_body(mark, project_id, project_key, 1, "Oil the hinges")
    del body["sharedCreation"]["ownerWrappedRkDek"]
    task = create(mark, body).json()
    assert {e["kind"] for e in sim.blobs(path="/api/tasks/")} == {"childWrap", "content"}
    assert mark.call("GET", f"/api/sharing/resource-keys/{task['id']}?kind=Task").status == 404
    [wrap] = [w for w in olga.call("GET", f"/api/sharing/resources/{project_id}/wraps").json()["wraps"]
              if w["childResourceId"] == task["id"]]
    assert ref.open_wrapped(wrap["wrappedChildKey"], project_key,
                            f"wrap-v2:{task['id']}:{project_id}:1:1".encode()) == task_key
    assert task["id"] in olga.listed_ids()


@pytest.mark.parametrize("change,status", [
    (lambda body: body.pop("sharedCreation"), 400),
    (lambda body: body["sharedCreation"].pop("wrappedChildKey"), 400),
    (lambda body: body["sharedCreation"].update(parentResourceId=body["id"]), 409),
])
def test_a_task_in_a_shared_project_needs_its_key_material(sim, olga, shared, change, status):
    mark, project_id, project_key = shared
    body, _ = minted_body(mark, project_id, project_key, 1, "Keyless")
    change(body)
    assert create(mark, body).status == status


def test_content_at_an_epoch_that_is_no_longer_current_is_refused(sim, olga, shared):
    mark, project_id, project_key = shared
    sim.rotate_project_key(project_id)
    body, _ = minted_body(mark, project_id, project_key, 1, "Stale")
    answer = create(mark, body)
    assert answer.status == 409 and "current epoch 2" in answer.json()["detail"]


def test_the_full_update_replaces_the_state_and_counts_content_versions(sim, olga):
    task = create(olga, create_body(olga.dek, olga.inbox, "Plan", dueAt="2026-01-01", isBlocked=True)).json()
    same = olga.call("PUT", f"/api/tasks/{task['id']}", update_body(task, priority="High", dueAt=None,
                                                                     isBlocked=None))
    assert same.status == 200
    assert (same.json()["priority"], same.json()["dueAt"], same.json()["isBlocked"], same.json()["contentVersion"]) \
        == ("High", None, False, 0)
    resealed = ref.seal(ref.task_content("Plan v2"), olga.dek, f"task:{task['id']}")
    changed = olga.call("PUT", f"/api/tasks/{task['id']}", update_body(same.json(), resealed)).json()
    assert changed["contentVersion"] == 1
    assert olga.call("PUT", f"/api/tasks/{task['id']}",
                     dict(update_body(changed), recurrenceScope="thisoccurrence")).status == 400


def test_a_task_is_not_its_own_ancestor(sim, olga):
    parent = create(olga, create_body(olga.dek, olga.inbox, "Parent")).json()
    child = create(olga, create_body(olga.dek, olga.inbox, "Child", parentTaskId=parent["id"])).json()
    answer = olga.call("PUT", f"/api/tasks/{parent['id']}", update_body(olga.task(parent["id"]),
                                                                        parentTaskId=child["id"]))
    assert answer.status == 400


def test_no_write_carries_a_task_across_a_shared_boundary_but_move_with_crypto(sim, olga, shared):
    _, project_id, _ = shared
    task = create(olga, create_body(olga.dek, olga.inbox, "Private")).json()
    assert olga.call("PUT", f"/api/tasks/{task['id']}", update_body(task, projectId=project_id)).status == 409
    assert olga.call("POST", f"/api/tasks/{task['id']}/move", {"projectId": project_id}).status == 409
    assert olga.task(task["id"])["projectId"] == olga.inbox


def test_metadata_is_written_as_full_state(sim, olga):
    task = create(olga, create_body(olga.dek, olga.inbox, "Meta", dueAt="2026-02-02",
                                    assigneeUserId=olga.id)).json()
    assert task["assigneeDisplayName"] == "olga"
    answer = olga.call("POST", f"/api/tasks/{task['id']}/metadata", {"priority": "Low", "isBlocked": True})
    assert answer.status == 204
    after = olga.task(task["id"])
    assert (after["priority"], after["isBlocked"], after["dueAt"], after["assigneeUserId"]) == \
        ("Low", True, None, None)


def test_a_move_between_private_projects_takes_the_subtree(sim, olga):
    other = sim.create_project(OWNER, name="Other", sections=[{"name": "Doing"}])["record"]
    section = other["sections"][0]["id"]
    parent = create(olga, create_body(olga.dek, olga.inbox, "Parent")).json()
    child = create(olga, create_body(olga.dek, olga.inbox, "Child", parentTaskId=parent["id"])).json()
    moved = olga.call("POST", f"/api/tasks/{parent['id']}/move",
                      {"projectId": other["id"], "projectSectionId": section})
    assert moved.status == 204
    after = olga.task(parent["id"])
    assert (after["projectId"], after["projectSectionId"], after["projectSectionEncryptedContent"]) == \
        (other["id"], section, other["sections"][0]["encryptedContent"])
    assert olga.task(child["id"])["projectId"] == other["id"]
    assert olga.call("POST", f"/api/tasks/{child['id']}/move", {"projectId": olga.inbox}).status == 409


def test_the_ledger_flags_content_the_service_cannot_refuse(sim, olga):
    """The service cannot open content, so it stores these; the ledger tells them apart."""
    wrong_binding = create_body(olga.dek, olga.inbox, "Bound elsewhere")
    wrong_binding["encryptedContent"] = ref.seal(ref.task_content("Bound elsewhere"), olga.dek,
                                                 f"task:{ref.uuid7()}")
    wrong_shape = create_body(olga.dek, olga.inbox, "Shape")
    wrong_shape["encryptedContent"] = ref.seal({"details": None, "title": "Shape"}, olga.dek,
                                               f"task:{wrong_shape['id']}")
    assert create(olga, wrong_binding).status == 201 and create(olga, wrong_shape).status == 201
    [unopened] = sim.blobs(blob=wrong_binding["encryptedContent"])
    assert unopened["opened"] is False and "no key" in unopened["problem"]
    [misshapen] = sim.blobs(blob=wrong_shape["encryptedContent"])
    assert misshapen["opened"] and misshapen["wellFormed"] is False and misshapen["plaintext"] is None
    assert [e["binding"] for e in sim.blobs(opened=False)] == [f"task:{wrong_binding['id']}"]
