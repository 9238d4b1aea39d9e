"""The doors to shared keys, the rekey route and rekey, and the project-leaf rotation."""
import base64
import json
import os

import nacl.signing
import pytest

import reference_client as ref
from korvella_sim.client import ControlError
from task_support import Member

OWNER = "olga@korvella.example"
MEMBER = "mark@korvella.example"


@pytest.fixture
def team(sim):
    """Olga's project shared with Mark (editor), its key at epochs 0 and 1; answers both
    members, the project id and its keys by epoch."""
    olga, mark = Member(sim, OWNER), Member(sim, MEMBER)
    project = sim.create_project(OWNER, name="Launch", shared=True, epochs=2, members=[{"email": MEMBER}])
    keys = {int(e): base64.b64decode(k) for e, k in project["keys"].items()}
    return olga, mark, project["record"]["id"], keys


def seeded(sim, project_id, mode, title="Seeded"):
    [task] = sim.add_tasks(OWNER, tasks=[{"projectId": project_id, "keyMode": mode, "content": {"title": title}}])
    return task


def test_the_owner_door_holds_every_epoch_and_the_member_door_the_keys_sealed_to_the_member(sim, team):
    olga, mark, project_id, keys = team
    current = olga.call("GET", f"/api/sharing/resource-keys/{project_id}?kind=Project").json()
    assert current["keyEpoch"] == 1 and ref.open_wrapped(current["wrappedRkDek"], olga.dek) == keys[1]
    epochs = olga.call("GET", f"/api/sharing/resource-keys/{project_id}/epochs?kind=Project").json()["epochs"]
    assert [(e["keyEpoch"], ref.open_wrapped(e["wrappedRkDek"], olga.dek)) for e in epochs] == sorted(keys.items())
    ring = mark.call("GET", f"/api/sharing/resources/{project_id}/epoch-keys?kind=Project").json()
    assert ring["currentEpoch"] == 1
    assert {k["keyEpoch"]: mark.open_sealed_key(k["sealedRk"]) for k in ring["keys"]} == keys
    assert mark.call("GET", f"/api/sharing/resource-keys/{project_id}?kind=Project").status == 404
    assert olga.call("GET", f"/api/sharing/resource-keys/{project_id}?kind=Task").status == 404
    assert olga.call("GET", f"/api/sharing/resource-keys/{project_id}?kind=project").status == 400


def test_a_member_grant_carries_the_current_key_and_a_role_the_owner_signed(sim, team):
    olga, mark, project_id, keys = team
    [outgoing] = olga.call("GET", "/api/sharing/grants").json()["grants"]
    [incoming] = mark.call("GET", "/api/sharing/grants").json()["grants"]
    assert (outgoing["direction"], incoming["direction"]) == ("outgoing", "incoming")
    assert (incoming["resourceKind"], incoming["status"], incoming["canWrite"], incoming["keyEpoch"],
            incoming["memberUserId"], incoming["memberType"]) == ("project", "accepted", True, 1, mark.id, "user")
    sealed = mark.call("GET", f"/api/sharing/grants/{incoming['id']}/sealed").json()
    assert mark.open_sealed_key(sealed["sealedRk"]) == keys[1]
    role = json.loads(mark.open_sealed_key(sealed["sealedRole"]))
    text = f"grant-v1:{project_id}:{mark.id}:editor:1".encode()
    nacl.signing.VerifyKey(base64.b64decode(sealed["ownerEd25519PublicKey"])).verify(
        text, base64.b64decode(role["sig"]))
    assert olga.call("GET", f"/api/sharing/grants/{incoming['id']}/sealed").status == 404


def test_read_materials_answer_each_door_and_the_wraps_under_a_project(sim, team):
    olga, mark, project_id, keys = team
    leaf = seeded(sim, project_id, "leaf")
    body = {"resourceIds": [project_id, leaf["id"], project_id], "wrapParentResourceIds": [project_id]}
    owner = olga.call("POST", "/api/sharing/resources/read-materials", body).json()
    assert [(k["resourceId"], k["resourceKind"]) for k in owner["ownerKeyrings"]] == \
        [(project_id, "Project"), (leaf["id"], "Task")]
    member = mark.call("POST", "/api/sharing/resources/read-materials", body).json()
    assert member["ownerKeyrings"] == [] and [k["resourceId"] for k in member["memberKeyrings"]] == [project_id]
    [group] = member["wrapsByParent"]
    [wrap] = group["wraps"]
    child_key = ref.open_wrapped(wrap["wrappedChildKey"], keys[1],
                                 f"wrap-v2:{leaf['id']}:{project_id}:1:1".encode())
    assert ref.open_sealed_blob(leaf["encryptedContent"], child_key, f"task:{leaf['id']}")["title"] == "Seeded"
    many = {"resourceIds": [ref.uuid7() for _ in range(1001)], "wrapParentResourceIds": []}
    assert olga.call("POST", "/api/sharing/resources/read-materials", many).status == 400


def test_the_rekey_route_of_each_kind_of_task(sim, team):
    olga, mark, project_id, _ = team
    private = sim.add_tasks(OWNER, tasks=[{"content": {"title": "Mine"}}])[0]
    expected = {
        private["id"]: (private["id"], private["id"], 0, 0, False, True, False),
        seeded(sim, project_id, "project")["id"]: (project_id, project_id, 1, 1, True, False, False),
        seeded(sim, project_id, "pending")["id"]: (None, None, -1, -1, False, False, True),
    }
    leaf = seeded(sim, project_id, "leaf")
    expected[leaf["id"]] = (leaf["id"], project_id, 1, 1, False, False, False)
    for task_id, shape in expected.items():
        got = olga.call("GET", f"/api/tasks/{task_id}/rekey-route").json()
        canonical = shape[0] or task_id
        assert (got["canonicalResourceId"], got["authorityResourceId"], got["keyEpoch"], got["authorityKeyEpoch"],
                got["usesProjectKeyDirectly"], got["isPrivate"], got["invalid"]) == \
            (canonical, shape[1] or canonical, *shape[2:])


def rekey_body(task, key, epoch, **changes):
    body = {"encryptedContent": ref.seal(ref.task_content("Resealed"), key, f"task:{task['id']}", epoch),
            "resourceId": task["resourceId"], "expectedContentVersion": task["contentVersion"],
            "expectedKeyEpoch": epoch}
    body.update(changes)
    return body


def test_rekey_writes_under_the_current_key_and_refuses_what_the_client_saw_too_late(sim, team):
    olga, mark, project_id, keys = team
    task = seeded(sim, project_id, "project")
    refusals = [rekey_body(task, keys[0], 0), rekey_body(task, keys[1], 1, expectedContentVersion=3),
                rekey_body(task, keys[1], 1, resourceId=task["id"]), rekey_body(task, keys[1], 1, resourceId=None)]
    assert [mark.call("POST", f"/api/tasks/{task['id']}/rekey", body).status for body in refusals] == [409] * 4
    body = rekey_body(task, keys[1], 1)
    assert mark.call("POST", f"/api/tasks/{task['id']}/rekey", body).status == 204
    after = mark.task(task["id"])
    assert (after["contentVersion"], after["encryptedContent"]) == (1, body["encryptedContent"])
    [entry] = sim.blobs(blob=body["encryptedContent"])
    assert entry["asExpected"] and entry["openedBy"] == {"key": "resource", "resourceId": project_id, "epoch": 1}
    # The same request again is stale: the content version moved on.
    assert mark.call("POST", f"/api/tasks/{task['id']}/rekey", body).status == 409


def test_a_private_rekey_names_no_resource(sim, team):
    olga = team[0]
    task = sim.add_tasks(OWNER, tasks=[{"content": {"title": "Mine"}}])[0]
    body = {"encryptedContent": ref.seal(ref.task_content("Again"), olga.dek, f"task:{task['id']}"),
            "expectedContentVersion": 0, "expectedKeyEpoch": 0}
    assert olga.call("POST", f"/api/tasks/{task['id']}/rekey", body).status == 400  # resourceId left out
    assert olga.call("POST", f"/api/tasks/{task['id']}/rekey", dict(body, resourceId=None)).status == 204


def rotation(plan, olga, project_key, **changes):
    task_key = os.urandom(32)
    body = {"projectId": plan["projectId"], "ownerWrappedRkDek": ref.wrap(task_key, olga.dek),
            "wrappedChildKey": ref.wrap_child(task_key, project_key, plan["taskId"], plan["projectId"],
                                              plan["parentKeyEpoch"], plan["proposedChildKeyEpoch"]),
            "parentKeyEpoch": plan["parentKeyEpoch"], "childKeyEpoch": plan["proposedChildKeyEpoch"],
            "directMemberKeys": [], "seriesBlobs": [], "operationId": ref.uuid7(), "snapshot": plan["snapshot"]}
    body.update(changes)
    return body, task_key


def test_the_leaf_rotation_gives_a_waiting_task_its_own_key(sim, team):
    olga, mark, project_id, keys = team
    task = seeded(sim, project_id, "pending")
    plan = olga.call("GET", f"/api/sharing/tasks/{task['id']}/project-leaf-plan").json()
    assert (plan["taskId"], plan["projectId"], plan["isOwner"], plan["isMaterialized"], plan["parentKeyEpoch"],
            plan["proposedChildKeyEpoch"], plan["currentChildKeyEpoch"]) == \
        (task["id"], project_id, True, False, 1, 1, None)
    assert plan["snapshot"] == {"contentVersion": 0, "resourceId": task["id"]}
    stale, _ = rotation(plan, olga, keys[1], snapshot={"contentVersion": 5, "resourceId": task["id"]})
    assert olga.call("POST", f"/api/sharing/tasks/{task['id']}/rotate-project-leaf", stale).status == 409
    body, task_key = rotation(plan, olga, keys[1])
    assert olga.call("POST", f"/api/sharing/tasks/{task['id']}/rotate-project-leaf", body).status == 204
    route = mark.call("GET", f"/api/tasks/{task['id']}/rekey-route").json()
    assert (route["invalid"], route["keyEpoch"], route["authorityResourceId"]) == (False, 1, project_id)
    owned = olga.call("GET", f"/api/sharing/resource-keys/{task['id']}?kind=Task").json()
    assert ref.open_wrapped(owned["wrappedRkDek"], olga.dek) == task_key
    again = olga.call("GET", f"/api/sharing/tasks/{task['id']}/project-leaf-plan").json()
    assert again["isMaterialized"] is True
    assert olga.call("POST", f"/api/sharing/tasks/{task['id']}/rotate-project-leaf",
                     rotation(plan, olga, keys[1])[0]).status == 409
    learned = {e["kind"]: e["opened"] for e in sim.blobs(path=f"/api/sharing/tasks/{task['id']}/rotate-project-leaf")}
    assert learned == {"ownerWrap": True, "childWrap": True}


def test_a_member_rotates_without_an_owner_copy(sim, team):
    olga, mark, project_id, keys = team
    task = seeded(sim, project_id, "pending")
    plan = mark.call("GET", f"/api/sharing/tasks/{task['id']}/project-leaf-plan").json()
    assert plan["isOwner"] is False
    with_copy, _ = rotation(plan, mark, keys[1])
    assert mark.call("POST", f"/api/sharing/tasks/{task['id']}/rotate-project-leaf", with_copy).status == 400
    body, _ = rotation(plan, mark, keys[1])
    del body["ownerWrappedRkDek"]
    assert mark.call("POST", f"/api/sharing/tasks/{task['id']}/rotate-project-leaf", body).status == 204


def test_a_task_key_advanced_and_wrapped_again_keeps_the_wraps_of_its_earlier_epochs(sim, team):
    olga, mark, project_id, keys = team
    leaf = seeded(sim, project_id, "leaf")
    [old_wrap] = olga.call("GET", f"/api/sharing/resources/{project_id}/wraps").json()["wraps"]
    new_key = os.urandom(32)
    advance = {"resourceKind": "task", "ownerWrappedRkDek": ref.wrap(new_key, olga.dek), "keyEpoch": 2,
               "remainingMembers": [], "seriesBlobs": [], "labelProjections": []}
    assert olga.call("POST", f"/api/sharing/resources/{leaf['id']}/advance-epoch", advance).status == 204
    # Advanced, the new key has no door from the project yet: the route names the task alone.
    route = mark.call("GET", f"/api/tasks/{leaf['id']}/rekey-route").json()
    assert (route["keyEpoch"], route["authorityResourceId"]) == (2, leaf["id"])

    def wrap(child_key, parent_epoch, child_epoch):
        return {"childResourceId": leaf["id"], "parentKeyEpoch": parent_epoch, "childKeyEpoch": child_epoch,
                "wrappedChildKey": ref.wrap_child(child_key, keys[parent_epoch], leaf["id"], project_id,
                                                  parent_epoch, child_epoch)}

    def put(*items, member=olga):
        return member.call("PUT", f"/api/sharing/resources/{project_id}/wraps", {"items": list(items)}).status

    assert put(wrap(new_key, 1, 2), member=mark) == 404  # only the project's owner stores wraps under its key
    assert put(wrap(os.urandom(32), 1, 2)) == 204
    assert put(wrap(new_key, 1, 2)) == 204  # the same place again replaces the wrap there
    assert put(wrap(new_key, 0, 2)) == 204  # under another epoch of the project, one more
    wraps = mark.call("GET", f"/api/sharing/resources/{project_id}/wraps").json()["wraps"]
    assert sorted((w["parentKeyEpoch"], w["childKeyEpoch"]) for w in wraps) == [(0, 2), (1, 1), (1, 2)]
    assert old_wrap in wraps
    [newest] = [w for w in wraps if (w["parentKeyEpoch"], w["childKeyEpoch"]) == (1, 2)]
    assert ref.open_wrapped(newest["wrappedChildKey"], keys[1], f"wrap-v2:{leaf['id']}:{project_id}:1:2".encode()) \
        == new_key
    route = mark.call("GET", f"/api/tasks/{leaf['id']}/rekey-route").json()
    assert (route["keyEpoch"], route["authorityResourceId"], route["authorityKeyEpoch"]) == (2, project_id, 1)


def test_series_blobs_are_kept_per_resource_epoch(sim, team):
    olga, mark, project_id, keys = team
    series = ref.uuid7()
    [task] = sim.add_tasks(OWNER, tasks=[{"projectId": project_id, "keyMode": "project",
                                          "recurrenceFrequency": "Weekly", "recurrenceSeriesId": series}])
    blob = {"keyEpoch": 1, "resourceId": project_id,
            "encryptedContent": ref.seal(ref.task_content("Series"), keys[1], f"series:{series}", 1)}
    assert olga.call("PUT", f"/api/sharing/series/{series}/blobs", blob).status == 204
    assert olga.call("PUT", f"/api/sharing/series/{series}/blobs", dict(blob, keyEpoch=7)).status == 409
    assert mark.call("GET", f"/api/sharing/series/{series}/blobs").json() == {"blobs": [blob]}
    assert mark.call("GET", f"/api/sharing/series/{ref.uuid7()}/blobs").status == 404


def test_a_revocation_without_the_door_deletes_the_grant_and_wraps_the_new_key_under_no_project(sim, team):
    olga, mark, project_id, keys = team
    leaf = seeded(sim, project_id, "leaf")
    oli, nina = Member(sim, "oli@korvella.example"), Member(sim, "nina@korvella.example")
    oli_grant, nina_grant = sim.share_task(OWNER, leaf["id"], [{"email": oli.email}, {"email": nina.email}])
    wraps_before = olga.call("GET", f"/api/sharing/resources/{project_id}/wraps").json()["wraps"]
    assert sim.revoke_without_door(leaf["id"], oli_grant["id"]) == {"taskId": leaf["id"], "keyEpoch": 2}
    assert [g["id"] for g in olga.call("GET", "/api/sharing/grants").json()["grants"]
            if g["resourceId"] == leaf["id"]] == [nina_grant["id"]]
    # The owner and the member who stays hold the new key; the project's wraps are as they were.
    [owner_copy] = [e for e in olga.call("GET", f"/api/sharing/resource-keys/{leaf['id']}/epochs?kind=Task")
                    .json()["epochs"] if e["keyEpoch"] == 2]
    new_key = ref.open_wrapped(owner_copy["wrappedRkDek"], olga.dek)
    [sealed] = [k for k in nina.call("GET", f"/api/sharing/resources/{leaf['id']}/epoch-keys?kind=Task")
                .json()["keys"] if k["keyEpoch"] == 2]
    assert nina.open_sealed_key(sealed["sealedRk"]) == new_key
    assert olga.call("GET", f"/api/sharing/resources/{project_id}/wraps").json()["wraps"] == wraps_before
    route = mark.call("GET", f"/api/tasks/{leaf['id']}/rekey-route").json()
    assert (route["keyEpoch"], route["authorityResourceId"]) == (2, leaf["id"])
    with pytest.raises(ControlError) as refused:
        sim.revoke_without_door(leaf["id"], oli_grant["id"])  # gone already
    assert refused.value.status == 400
