"""Sharing writes: a task's first key and the re-seal of its rows, grants to a person,
role changes, revocation and the key-epoch advance that leaves the ex-member behind."""
import base64
import json
import os

import nacl.exceptions
import nacl.public
import nacl.signing
import pytest

import reference_client as ref
from task_support import Member, create_body

OWNER = "olga@korvella.example"
MEMBER = "mark@korvella.example"
OTHER = "nia@korvella.example"


def seal_to(key: bytes, public_b64: str) -> str:
    box = nacl.public.SealedBox(nacl.public.PublicKey(base64.b64decode(public_b64)))
    return base64.b64encode(box.encrypt(key)).decode()


def role_for(owner: Member, resource_id, member_id, role, epoch, public_b64) -> str:
    text = f"grant-v1:{resource_id}:{member_id}:{role}:{epoch}".encode()
    sig = nacl.signing.SigningKey(owner.signing_seed).sign(text).signature
    payload = json.dumps({"resourceId": resource_id, "memberId": member_id, "role": role, "keyEpoch": epoch,
                          "sig": base64.b64encode(sig).decode()}).encode()
    return seal_to(payload, public_b64)


def grant_body(owner: Member, member: Member, resource_id, key: bytes, epoch: int, role="viewer") -> dict:
    public = member.public_key["x25519PublicKey"]
    return {"memberEmail": member.email, "sealedRk": seal_to(key, public),
            "sealedRole": role_for(owner, resource_id, member.id, role, epoch, public),
            "roleSignerPublicKeyId": owner.public_key["id"], "keyEpoch": epoch,
            "canWrite": role == "editor", "canComment": role != "viewer",
            "memberPublicKeyId": member.public_key["id"],
            "epochKeys": [{"keyEpoch": epoch, "sealedRk": seal_to(key, public),
                           "memberPublicKeyId": member.public_key["id"]}]}


@pytest.fixture
def people(sim):
    return Member(sim, OWNER), Member(sim, MEMBER), Member(sim, OTHER)


def first_share(olga: Member, mark: Member):
    """A private task shared the way a client shares it the first time: key, rows, grant."""
    created = olga.call("POST", "/api/tasks/", create_body(olga.dek, olga.inbox, "Plan")).json()
    key = os.urandom(32)
    assert olga.call("PUT", f"/api/sharing/tasks/{created['id']}/key",
                     {"wrappedRkDek": ref.wrap(key, olga.dek), "keyEpoch": 0}).status == 204
    item = {"id": created["id"], "encryptedContent": ref.seal(ref.task_content("Plan"), key, f"task:{created['id']}", 0),
            "resourceId": created["id"], "keyEpoch": 0, "expectedContentVersion": created["contentVersion"]}
    rekeyed = olga.call("POST", "/api/tasks/rekey-batch", {"items": [item], "wraps": []}).json()
    assert rekeyed == {"results": [{"id": created["id"], "applied": True, "reason": None}]}
    grant = olga.call("POST", f"/api/sharing/tasks/{created['id']}/grants", grant_body(olga, mark, created["id"], key, 0))
    assert grant.status == 200, grant.body
    return created["id"], key, grant.json()


def test_a_first_task_share_leaves_content_the_member_opens_with_the_key_sealed_to_them(sim, people):
    olga, mark, _ = people
    task_id, key, grant = first_share(olga, mark)
    assert (grant["status"], grant["direction"], grant["memberEmail"]) == ("pending", "outgoing", MEMBER)
    ring = mark.call("GET", f"/api/sharing/resources/{task_id}/epoch-keys?kind=Task").json()
    [held] = ring["keys"]
    opened = mark.open_sealed_key(held["sealedRk"])
    assert opened == key
    stored = sim.task(task_id)["record"]
    assert ref.open_sealed_blob(stored["encryptedContent"], opened, f"task:{task_id}")["title"] == "Plan"
    assert stored["resourceId"] == task_id
    [role] = sim.blobs(kind="sealedRole", path=f"/api/sharing/tasks/{task_id}/grants")
    assert role["signatureValid"] and role["role"] == "viewer"


def test_a_grant_is_refused_for_a_stale_key_id_a_foreign_signer_or_a_stale_epoch(sim, people):
    olga, mark, nia = people
    task_id, key, _ = first_share(olga, nia)
    path = f"/api/sharing/tasks/{task_id}/grants"
    good = grant_body(olga, mark, task_id, key, 0)
    for change, status in (({"memberPublicKeyId": nia.public_key["id"]}, 409),
                           ({"roleSignerPublicKeyId": mark.public_key["id"]}, 409),
                           ({"keyEpoch": 1}, 409),
                           ({"memberAgentId": ref.uuid7()}, 400)):
        assert olga.call("POST", path, dict(good, **change)).status == status, change
    assert mark.call("POST", path, good).status == 404
    assert olga.call("POST", path, good).status == 200
    assert olga.call("POST", path, good).status == 409


def test_a_rekey_item_at_a_stale_version_is_not_applied_and_the_rest_of_the_batch_is(sim, people):
    olga, _, _ = people
    a = olga.call("POST", "/api/tasks/", create_body(olga.dek, olga.inbox, "A")).json()
    key = os.urandom(32)
    assert olga.call("PUT", f"/api/sharing/tasks/{a['id']}/key",
                     {"wrappedRkDek": ref.wrap(key, olga.dek), "keyEpoch": 0}).status == 204
    assert olga.call("PUT", f"/api/sharing/tasks/{a['id']}/key",
                     {"wrappedRkDek": ref.wrap(key, olga.dek), "keyEpoch": 0}).status == 409
    item = {"id": a["id"], "encryptedContent": ref.seal(ref.task_content("A"), key, f"task:{a['id']}", 0),
            "resourceId": a["id"], "keyEpoch": 0, "expectedContentVersion": a["contentVersion"] + 5}
    [result] = olga.call("POST", "/api/tasks/rekey-batch", {"items": [item], "wraps": []}).json()["results"]
    assert not result["applied"] and "stale" in result["reason"]
    assert olga.call("POST", "/api/tasks/rekey-batch", {"items": [item] * 201, "wraps": []}).status == 400


@pytest.fixture
def shared_project(sim, people):
    """Olga's project shared with Mark and Nia at epoch 0, and a task Mark can read."""
    olga, mark, nia = people
    project = sim.create_project(OWNER, name="Launch", shared=True, members=[{"email": MEMBER}, {"email": OTHER}])
    project_id = project["record"]["id"]
    return olga, mark, nia, project_id, base64.b64decode(project["keys"]["0"])


def grant_of(member: Member, project_id):
    return next(g for g in member.call("GET", "/api/sharing/grants").json()["grants"] if g["resourceId"] == project_id)


def advance_body(olga: Member, members, key: bytes, epoch: int) -> dict:
    return {"resourceKind": "project", "ownerWrappedRkDek": ref.wrap(key, olga.dek), "keyEpoch": epoch,
            "remainingMembers": [{"memberEmail": m.email, "sealedRk": seal_to(key, m.public_key["x25519PublicKey"]),
                                  "memberPublicKeyId": m.public_key["id"]} for m in members],
            "seriesBlobs": [], "labelProjections": []}


def test_after_a_revocation_only_the_remaining_member_holds_the_new_key_and_the_ex_member_opens_nothing_new(
        sim, shared_project):
    olga, mark, nia, project_id, old_key = shared_project
    assert olga.call("DELETE", f"/api/sharing/grants/{grant_of(mark, project_id)['id']}").status == 204
    new_key = os.urandom(32)
    path = f"/api/sharing/resources/{project_id}/advance-epoch"
    assert olga.call("POST", path, advance_body(olga, [], new_key, 1)).status == 409  # Nia left out
    assert olga.call("POST", path, advance_body(olga, [nia, mark], new_key, 1)).status == 409  # Mark kept in
    assert olga.call("POST", path, advance_body(olga, [nia], new_key, 2)).status == 409  # an epoch skipped
    assert olga.call("POST", path, advance_body(olga, [nia], new_key, 1)).status == 204

    nia_keys = {k["keyEpoch"]: nia.open_sealed_key(k["sealedRk"])
                for k in nia.call("GET", f"/api/sharing/resources/{project_id}/epoch-keys?kind=Project").json()["keys"]}
    assert nia_keys == {0: old_key, 1: new_key}
    marks = mark.call("GET", f"/api/sharing/resources/{project_id}/epoch-keys?kind=Project")
    held = {k["keyEpoch"]: mark.open_sealed_key(k["sealedRk"]) for k in marks.json()["keys"]} if marks.status == 200 else {}
    assert 1 not in held

    # Content written after the departure, at the new epoch: Nia opens it, nothing Mark ever held does.
    task_id = ref.uuid7()
    sealed = ref.seal(ref.task_content("After"), new_key, f"task:{task_id}", 1)
    assert ref.open_sealed_blob(sealed, nia_keys[1], f"task:{task_id}")["title"] == "After"
    for key in [old_key, *held.values()]:
        with pytest.raises(Exception):
            ref.open_sealed_blob(sealed, key, f"task:{task_id}")
    assert olga.call("POST", path, advance_body(olga, [nia], os.urandom(32), 1)).status == 409


def test_a_role_change_replaces_the_flags_and_the_signed_role_and_only_the_owner_makes_it(sim, shared_project):
    olga, mark, nia, project_id, key = shared_project
    grant = grant_of(mark, project_id)
    public = mark.public_key["x25519PublicKey"]
    body = {"sealedRole": role_for(olga, project_id, mark.id, "commenter", 0, public),
            "roleSignerPublicKeyId": olga.public_key["id"], "canWrite": False, "canComment": True}
    assert mark.call("POST", f"/api/sharing/grants/{grant['id']}/role", body).status == 404
    changed = olga.call("POST", f"/api/sharing/grants/{grant['id']}/role", body).json()
    assert (changed["canWrite"], changed["canComment"], changed["id"]) == (False, True, grant["id"])
    [role] = sim.blobs(kind="sealedRole", path=f"/api/sharing/grants/{grant['id']}/role")
    assert role["signatureValid"] and role["role"] == "commenter"
    assert olga.call("POST", f"/api/sharing/grants/{grant['id']}/role", dict(body, canWrite=True, canComment=False)
                     ).status == 400


def test_a_member_leaves_by_deleting_the_incoming_grant_and_a_stranger_cannot(sim, shared_project):
    olga, mark, nia, project_id, _ = shared_project
    grant = grant_of(mark, project_id)
    assert nia.call("DELETE", f"/api/sharing/grants/{grant['id']}").status == 404
    assert mark.call("DELETE", f"/api/sharing/grants/{grant['id']}").status == 204
    assert all(g["id"] != grant["id"] for g in olga.call("GET", "/api/sharing/grants").json()["grants"])
