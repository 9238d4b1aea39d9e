"""The move of a task's subtree across the boundary of a shared project: the request a
client builds, what the service applies as a unit, and what it refuses."""
import base64
import json
import os

import nacl.public
import nacl.signing
import pytest

import reference_client as ref
from task_support import Member

OWNER = "olga@korvella.example"
MEMBER = "mark@korvella.example"


@pytest.fixture
def olga(sim):
    return Member(sim, OWNER)


@pytest.fixture
def mark(sim, olga):
    return Member(sim, MEMBER)


def shared_project(sim, epochs=1, **options):
    project = sim.create_project(OWNER, name="Shared", shared=True, epochs=epochs, **options)
    return project["record"]["id"], {int(e): base64.b64decode(k) for e, k in project["keys"].items()}


def subtree(sim, project_id=None, key_mode=None):
    """A task with one subtask, a comment and an attachment; answers the two records."""
    placed = {"projectId": project_id} if project_id else {}
    mode = {"keyMode": key_mode} if key_mode else {}
    [parent] = sim.add_tasks(OWNER, tasks=[dict(placed, content={"title": "Parent"}, comments=[{"body": "note"}],
                                                attachments=[{"fileName": "a.txt", "data": "attached"}], **mode)])
    # The subtask joins its parent's key, as one made under a shared parent does.
    [child] = sim.add_tasks(OWNER, tasks=[dict(placed, parentTaskId=parent["id"], content={"title": "Child"})])
    return parent, child


class Sealing:
    """The key the subtree is re-sealed under, and the request that carries it."""

    def __init__(self, key, epoch, resource):
        self.key, self.epoch, self.resource = key, epoch, resource

    def row(self, task, title):
        return {"id": task["id"], "encryptedContent": ref.seal(ref.task_content(title), self.key, f"task:{task['id']}",
                                                               self.epoch),
                "resourceId": self.resource, "expectedContentVersion": task["contentVersion"]}

    def comment(self, stored, body):
        return {"id": stored["id"], "encryptedContent": ref.seal({"body": body}, self.key, f"comment:{stored['id']}",
                                                                 self.epoch),
                "expectedEncryptedContent": stored["encryptedContent"]}

    def attachment(self, stored, data):
        sealed = ref.seal_bytes(data, self.key, f"attachmentbytes:{stored['id']}", self.epoch)
        return {"id": stored["id"],
                "encryptedContent": ref.seal({"fileName": "a.txt", "thumbnailDataUrl": None}, self.key,
                                             f"attachment:{stored['id']}", self.epoch),
                "encryptedBytes": base64.b64encode(sealed).decode(), "sizeBytes": len(sealed)}


def move_body(sim, parent, child, destination, sealing, **lists):
    held = sim.task(parent["id"])
    body = {"projectId": destination, "operationId": ref.uuid7(), "resourceKeys": [],
            "taskRows": [sealing.row(parent, "Parent"), sealing.row(child, "Child")], "directMemberKeys": [],
            "upsertWraps": [], "deleteWraps": [],
            "comments": [sealing.comment(c, "note") for c in held["comments"]],
            "attachments": [sealing.attachment(a, b"attached") for a in held["attachments"]]}
    body.update(lists)
    return body


def into_shared(sim, olga, parent, child, project_id, project_keys, epoch=0):
    """The request of a never-shared task moving into a shared personal project: a fresh
    task key at epoch 0, wrapped for the owner and under the project's current key."""
    task_key = os.urandom(32)
    current = max(project_keys)
    return move_body(sim, parent, child, project_id, Sealing(task_key, epoch, parent["id"]),
                     resourceKeys=[{"resourceId": parent["id"], "wrappedRkDek": ref.wrap(task_key, olga.dek),
                                    "keyEpoch": epoch}],
                     upsertWraps=[{"parentResourceId": project_id, "childResourceId": parent["id"],
                                   "wrappedChildKey": ref.wrap_child(task_key, project_keys[current], parent["id"],
                                                                     project_id, current, epoch),
                                   "parentKeyEpoch": current, "childKeyEpoch": epoch}]), task_key


def move(member, task_id, body):
    return member.call("POST", f"/api/tasks/{task_id}/move-with-crypto", body)


def test_a_private_subtree_moves_into_a_shared_project_under_a_fresh_task_key(sim, olga, mark):
    project_id, keys = shared_project(sim, epochs=2, members=[{"email": MEMBER}])
    parent, child = subtree(sim)
    body, task_key = into_shared(sim, olga, parent, child, project_id, keys)
    assert move(olga, parent["id"], body).status == 204
    moved = mark.task(parent["id"])
    assert (moved["projectId"], moved["resourceId"], moved["resourceKind"], moved["contentVersion"]) == \
        (project_id, parent["id"], "Task", 1)
    assert mark.task(child["id"])["resourceId"] == parent["id"]
    # Every re-sealed piece opened under the new task key, as the service's records say it must.
    entries = sim.blobs(path=f"/api/tasks/{parent['id']}/move-with-crypto")
    assert {e["kind"] for e in entries} == {"ownerWrap", "childWrap", "content", "bytes"}
    assert all(e["opened"] and e.get("asExpected", True) for e in entries)
    # The member reaches the task key through the project key it holds.
    [wrap] = mark.call("GET", f"/api/sharing/resources/{parent['id']}/wraps").json()["wraps"]
    assert ref.open_wrapped(wrap["wrappedChildKey"], keys[1], f"wrap-v2:{parent['id']}:{project_id}:1:0".encode()) \
        == task_key


@pytest.mark.parametrize("spoil,status", [
    (lambda body: body["taskRows"].pop(), 400),
    (lambda body: body["taskRows"][1].update(expectedContentVersion=4), 409),
    (lambda body: body["upsertWraps"][0].update(parentKeyEpoch=0), 409),
    (lambda body: body["upsertWraps"].clear(), 400),
    (lambda body: body["comments"][0].update(expectedEncryptedContent=body["taskRows"][0]["encryptedContent"]), 409),
    (lambda body: body["attachments"][0].update(sizeBytes=1), 400),
    (lambda body: body["attachments"].clear(), 400),
    (lambda body: body["taskRows"][0].update(resourceId=body["projectId"]), 400),
])
def test_a_move_that_does_not_cover_the_subtree_as_it_is_now_is_refused_whole(sim, olga, spoil, status):
    project_id, keys = shared_project(sim, epochs=2)
    parent, child = subtree(sim)
    body, _ = into_shared(sim, olga, parent, child, project_id, keys)
    spoil(body)
    assert move(olga, parent["id"], body).status == status
    unchanged = sim.task(parent["id"])["record"]
    assert (unchanged["projectId"], unchanged["contentVersion"]) == (olga.inbox, 0)


def test_only_the_owner_moves_and_each_operation_applies_once(sim, olga, mark):
    project_id, keys = shared_project(sim, members=[{"email": MEMBER}])
    parent, child = subtree(sim, project_id)
    out = sim.create_project(MEMBER, name="Mark's")["record"]["id"]
    rotate = Sealing(os.urandom(32), 1, parent["id"])
    assert move(mark, parent["id"], move_body(sim, parent, child, out, rotate)).status == 403
    body, _ = into_shared(sim, olga, *subtree(sim), project_id, keys)
    assert move(olga, body["taskRows"][0]["id"], body).status == 204
    assert move(olga, body["taskRows"][0]["id"], dict(body, projectId=olga.inbox)).status == 409


def test_a_shared_task_leaves_its_project_under_the_next_epoch_and_its_wrap_is_removed(sim, olga, mark):
    project_id, keys = shared_project(sim, members=[{"email": MEMBER}])
    parent, child = subtree(sim, project_id)  # its own key at the project's epoch 0
    task_key = os.urandom(32)
    sealing = Sealing(task_key, 1, parent["id"])
    keys_of_task = [{"resourceId": parent["id"], "wrappedRkDek": ref.wrap(task_key, olga.dek), "keyEpoch": 1}]
    same_epoch = dict(keys_of_task[0], keyEpoch=0)
    assert move(olga, parent["id"], move_body(sim, parent, child, olga.inbox, Sealing(task_key, 0, parent["id"]),
                                              resourceKeys=[same_epoch],
                                              deleteWraps=[{"parentResourceId": project_id,
                                                            "childResourceId": parent["id"]}])).status == 409
    kept_wrap = move_body(sim, parent, child, olga.inbox, sealing, resourceKeys=keys_of_task)
    assert move(olga, parent["id"], kept_wrap).status == 400
    body = move_body(sim, parent, child, olga.inbox, sealing, resourceKeys=keys_of_task,
                     deleteWraps=[{"parentResourceId": project_id, "childResourceId": parent["id"]}])
    assert move(olga, parent["id"], body).status == 204
    assert olga.task(parent["id"])["projectId"] == olga.inbox
    assert mark.call("GET", f"/api/tasks/{parent['id']}").status == 404
    epochs = olga.call("GET", f"/api/sharing/resource-keys/{parent['id']}/epochs?kind=Task").json()["epochs"]
    assert [e["keyEpoch"] for e in epochs] == [0, 1]
    assert olga.call("GET", f"/api/sharing/resources/{project_id}/wraps").json()["wraps"] == []


def sealed_grant(member, task_key, task_id, epoch, owner):
    """A direct member's key and role sealed again, the role signed by the owner."""
    public = base64.b64decode(member.public_key["x25519PublicKey"])
    box = nacl.public.SealedBox(nacl.public.PublicKey(public))
    signature = nacl.signing.SigningKey(owner.signing_seed).sign(
        f"grant-v1:{task_id}:{member.id}:editor:{epoch}".encode()).signature
    role = json.dumps({"resourceId": task_id, "memberId": member.id, "role": "editor", "keyEpoch": epoch,
                       "sig": base64.b64encode(signature).decode()}, separators=(",", ":")).encode()
    return {"resourceId": task_id, "memberUserId": member.id, "memberType": "user",
            "memberPublicKeyId": member.public_key["id"], "sealedRk": base64.b64encode(box.encrypt(task_key)).decode(),
            "sealedRole": base64.b64encode(box.encrypt(role)).decode(),
            "roleSignerPublicKeyId": owner.public_key["id"], "expectedStatusVersion": 0}


def test_a_direct_member_gets_the_new_key_and_a_role_the_owner_signed(sim, olga, mark):
    project_id, keys = shared_project(sim)
    parent, child = subtree(sim, key_mode="own")
    sim.share_task(OWNER, parent["id"], [{"email": MEMBER}])
    body, task_key = into_shared(sim, olga, parent, child, project_id, keys, epoch=1)
    assert move(olga, parent["id"], body).status == 400  # the member's grant is not re-sealed
    stale = dict(sealed_grant(mark, task_key, parent["id"], 1, olga), expectedStatusVersion=3)
    assert move(olga, parent["id"], dict(body, directMemberKeys=[stale])).status == 409
    good = sealed_grant(mark, task_key, parent["id"], 1, olga)
    assert move(olga, parent["id"], dict(body, directMemberKeys=[good])).status == 204
    found = {e["kind"]: e for e in sim.blobs(path=f"/api/tasks/{parent['id']}/move-with-crypto")}
    assert found["sealedKey"]["opened"] and found["sealedKey"]["problem"] is None
    assert (found["sealedRole"]["role"], found["sealedRole"]["signatureValid"]) == ("editor", True)
    ring = mark.call("GET", f"/api/sharing/resources/{parent['id']}/epoch-keys?kind=Task").json()
    assert {k["keyEpoch"]: mark.open_sealed_key(k["sealedRk"]) for k in ring["keys"]}[1] == task_key


def test_an_organization_destination_takes_the_project_key_and_no_member_keys(sim, olga, mark):
    project_id, keys = shared_project(sim, orgId=ref.uuid7())
    parent, child = subtree(sim)
    sealing = Sealing(keys[0], 0, project_id)
    own_key = [{"resourceId": parent["id"], "wrappedRkDek": ref.wrap(os.urandom(32), olga.dek), "keyEpoch": 0}]
    assert move(olga, parent["id"], move_body(sim, parent, child, project_id, sealing,
                                              resourceKeys=own_key)).status == 400
    assert move(olga, parent["id"], move_body(sim, parent, child, project_id, sealing)).status == 204
    moved = olga.task(parent["id"])
    assert (moved["resourceId"], moved["resourceKind"], moved["orgId"]) == (project_id, "Project",
                                                                           sim.project(project_id)["record"]["orgId"])
    assert olga.call("GET", f"/api/tasks/{parent['id']}/rekey-route").json()["usesProjectKeyDirectly"] is True


def test_neither_project_shared_is_a_plain_move(sim, olga):
    parent, child = subtree(sim)
    other = sim.create_project(OWNER, name="Other")["record"]["id"]
    body = move_body(sim, parent, child, other, Sealing(os.urandom(32), 0, parent["id"]))
    assert move(olga, parent["id"], body).status == 400
