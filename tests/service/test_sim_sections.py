"""A project's section catalogue and workflow: whole-set writes guarded by the catalogue
hash, the key epoch and the operation id, and what becomes of the tasks of what goes."""
import base64

import pytest

import reference_client as ref
from task_support import Member

OWNER = "olga@korvella.example"
VERSION_4 = "0191f2c4-1111-4111-8111-111111111111"


@pytest.fixture
def olga(sim):
    return Member(sim, OWNER)


def named(key, binding, name, epoch=None):
    return ref.seal({"name": name}, key, binding, epoch)


def catalogue(member, project_id):
    answer = member.call("GET", f"/api/projects/{project_id}/sections")
    assert answer.status == 200
    return answer.json()


def replace(member, project_id, state, sections, removed=(), **change):
    body = {"operationId": ref.uuid7(), "expectedCatalogHash": state["catalogHash"],
            "expectedKeyEpoch": state["currentKeyEpoch"], "sections": sections, "removedSections": list(removed)}
    body.update(change)
    return member.call("PUT", f"/api/projects/{project_id}/sections", body)


def test_add_rename_reorder_and_remove_keep_the_untouched_entries_as_they_were(sim, olga):
    project = sim.create_project(OWNER, name="Board", sections=[{"name": "Todo"}, {"name": "Doing"}])["record"]
    pid = project["id"]
    todo, doing = project["sections"]
    [task] = sim.add_tasks(OWNER, tasks=[{"projectId": pid, "projectSectionId": doing["id"]}])
    state = catalogue(olga, pid)
    assert (state["sections"], state["currentKeyEpoch"]) == ([todo, doing], None)

    new_id = ref.uuid7()
    done = {"id": new_id, "encryptedContent": named(olga.dek, f"section:{new_id}", "Done")}
    added = replace(olga, pid, state, [todo, doing, done])
    assert added.status == 200 and added.json()["sections"] == [todo, doing, done]

    renamed = dict(doing, encryptedContent=named(olga.dek, f"section:{doing['id']}", "In progress"))
    state = catalogue(olga, pid)
    assert replace(olga, pid, state, [done, todo, renamed]).status == 200

    state = catalogue(olga, pid)
    answer = replace(olga, pid, state, [done, todo], [{"sectionId": doing["id"], "moveToSectionId": done["id"]}])
    assert answer.json() == {"projectId": pid, "sections": [done, todo], "reassignedTaskCount": 1,
                             "removedSections": [{"sectionId": doing["id"], "moveToSectionId": done["id"],
                                                  "taskCount": 1}]}
    assert olga.task(task["id"])["projectSectionId"] == done["id"]
    state = catalogue(olga, pid)
    answer = replace(olga, pid, state, [todo], [{"sectionId": done["id"], "moveToSectionId": None}])
    assert answer.json()["reassignedTaskCount"] == 1 and olga.task(task["id"])["projectSectionId"] is None
    # Only the new and the renamed names were sealed anew; the ledger opened each under its binding.
    assert [e["binding"] for e in sim.blobs(method="PUT")] == [f"section:{new_id}", f"section:{doing['id']}"]


def test_a_write_on_a_catalogue_that_moved_on_is_refused(sim, olga):
    project = sim.create_project(OWNER, name="Board", sections=[{"name": "Todo"}])["record"]
    pid, [todo] = project["id"], project["sections"]
    stale = catalogue(olga, pid)
    assert replace(olga, pid, stale, [todo], expectedKeyEpoch=0).status == 409  # a private project has no epoch
    assert replace(olga, pid, stale, [todo]).status == 200
    renamed = dict(todo, encryptedContent=named(olga.dek, f"section:{todo['id']}", "Renamed"))
    current = catalogue(olga, pid)
    assert current["catalogHash"] == stale["catalogHash"]  # the same catalogue, the same hash
    assert replace(olga, pid, current, [renamed]).status == 200
    answer = replace(olga, pid, stale, [todo])
    assert answer.status == 409 and "changed" in answer.json()["detail"]
    again = catalogue(olga, pid)
    operation = ref.uuid7()
    assert replace(olga, pid, again, [renamed], operationId=operation).status == 200
    assert replace(olga, pid, catalogue(olga, pid), [renamed], operationId=operation).status == 409


def test_a_shared_projects_names_follow_its_current_key_epoch(sim, olga):
    shared = sim.create_project(OWNER, name="Shared", shared=True, epochs=2, sections=[{"name": "A"}])
    pid, [a] = shared["record"]["id"], shared["record"]["sections"]
    keys = {int(e): base64.b64decode(k) for e, k in shared["keys"].items()}
    state = catalogue(olga, pid)
    assert state["currentKeyEpoch"] == 1
    fresh = ref.uuid7()

    def entry(epoch, scheme_key=None):
        return {"id": fresh, "encryptedContent": named(scheme_key or keys[epoch], f"section:{fresh}", "B", epoch)}

    assert replace(olga, pid, state, [a, entry(0)]).status == 409  # sealed at an old epoch
    assert replace(olga, pid, state, [a, {"id": fresh, "encryptedContent": named(olga.dek, f"section:{fresh}",
                                                                                  "B")}]).status == 400
    sim.rotate_project_key(pid)
    assert replace(olga, pid, state, [a, entry(1)]).status == 409  # the key moved on since the read
    state = catalogue(olga, pid)
    assert state["currentKeyEpoch"] == 2
    assert replace(olga, pid, state, [a, entry(2, base64.b64decode(sim.project(pid)["keys"]["2"]))]).status == 200
    [opened] = sim.blobs(binding=f"section:{fresh}", opened=True)
    assert opened["openedBy"] == {"key": "resource", "resourceId": pid, "epoch": 2}


@pytest.mark.parametrize("shape", [
    lambda a, b, new: ([a], []),  # b neither kept nor removed
    lambda a, b, new: ([a, b], [{"sectionId": b["id"], "moveToSectionId": None}]),  # kept and removed
    lambda a, b, new: ([a], [{"sectionId": b["id"], "moveToSectionId": b["id"]}]),  # into itself
    lambda a, b, new: ([a, a], [{"sectionId": b["id"], "moveToSectionId": None}]),  # twice
    lambda a, b, new: ([a, b, dict(new, id=VERSION_4)], []),
    lambda a, b, new: ([a], [{"sectionId": b["id"]}]),  # no destination member
])
def test_catalogues_a_service_would_refuse(sim, olga, shape):
    project = sim.create_project(OWNER, name="Board", sections=[{"name": "A"}, {"name": "B"}])["record"]
    a, b = project["sections"]
    new = {"id": ref.uuid7(), "encryptedContent": named(olga.dek, "section:x", "C")}
    sections, removed = shape(a, b, new)
    assert replace(olga, project["id"], catalogue(olga, project["id"]), sections, removed).status == 400
    assert catalogue(olga, project["id"])["sections"] == [a, b]


def workflow_state(key, state_id, label, behavior="Ready", default=False, epoch=None, color=None):
    item = {"id": state_id, "encryptedContent": named(key, f"workflowstate:{state_id}", label, epoch),
            "behavior": behavior, "isDefault": default}
    if color:
        item["color"] = color
    return item


def test_a_workflow_is_replaced_as_a_whole(sim, olga):
    project = sim.create_project(OWNER, name="Flow", workflowStates=[
        {"name": "Open", "behavior": "Ready", "isDefault": True}, {"name": "Stuck", "behavior": "Waiting"}])["record"]
    pid = project["id"]
    open_, stuck = project["workflowStates"]
    [task] = sim.add_tasks(OWNER, tasks=[{"projectId": pid, "workflowStateId": stuck["id"]}])
    doing = ref.uuid7()
    states = [workflow_state(olga.dek, doing, "Doing", "Active", color="amber"),
              workflow_state(olga.dek, open_["id"], "Open again", "NotReady", default=True)]
    answer = olga.call("PUT", f"/api/projects/{pid}/workflow-states", {"enabled": True, "states": states})
    assert answer.status == 200
    workflow = answer.json()
    assert workflow == olga.call("GET", f"/api/projects/{pid}/workflow-states").json()
    assert workflow["enabled"] is True
    assert [(s["id"], s["behavior"], s["color"], s["sortOrder"], s["isDefault"]) for s in workflow["states"]] == \
        [(doing, "Active", "amber", 0, False), (open_["id"], "NotReady", None, 1, True)]
    # The deleted state's task falls back to the default state.
    assert olga.task(task["id"])["workflowStateId"] == open_["id"]
    assert {e["binding"] for e in sim.blobs(method="PUT", opened=True)} == \
        {f"workflowstate:{doing}", f"workflowstate:{open_['id']}"}


@pytest.mark.parametrize("states", [
    lambda key: [workflow_state(key, ref.uuid7(), "A", "Blocked")],
    lambda key: [workflow_state(key, ref.uuid7(), "A", default=True),
                 workflow_state(key, ref.uuid7(), "B", default=True)],
    lambda key: [dict(workflow_state(key, ref.uuid7(), "A"), id=VERSION_4)],
])
def test_workflows_a_service_would_refuse(sim, olga, states):
    pid = sim.create_project(OWNER, name="Flow")["record"]["id"]
    body = {"enabled": True, "states": states(olga.dek)}
    assert olga.call("PUT", f"/api/projects/{pid}/workflow-states", body).status == 400
    assert olga.call("GET", f"/api/projects/{pid}/workflow-states").json() == \
        {"projectId": pid, "enabled": False, "states": []}


def test_a_shared_workflow_label_is_sealed_at_the_current_epoch(sim, olga):
    shared = sim.create_project(OWNER, name="Flow", shared=True, epochs=2)
    pid = shared["record"]["id"]
    keys = {int(e): base64.b64decode(k) for e, k in shared["keys"].items()}
    state_id = ref.uuid7()
    old = {"enabled": True, "states": [workflow_state(keys[0], state_id, "A", epoch=0)]}
    assert olga.call("PUT", f"/api/projects/{pid}/workflow-states", old).status == 409
    good = {"enabled": True, "states": [workflow_state(keys[1], state_id, "A", epoch=1)]}
    assert olga.call("PUT", f"/api/projects/{pid}/workflow-states", good).status == 200
