"""The organization writes of the simulator as a client drives them: founding with grants
that must hold the key, admins added only with the key sealed to them, invitations claimed
by their addressee and sealed to the claimer, the rotation that needs every admin, the
finalize that purges the old key, and billing changes applied once per idempotency key."""
import base64
import hashlib
import os
import urllib.parse

import nacl.public
import pytest

import reference_client as ref
from task_support import PASSWORD, Member

ADMIN, OTHER = "olga@korvella.example", "mark@korvella.example"


def content_key(private_key):
    return hashlib.blake2b(b"plumvo-team-cipher-seeds-k2", digest_size=32, key=private_key).digest()


def seal_to(key, public_b64):
    return base64.b64encode(nacl.public.SealedBox(nacl.public.PublicKey(base64.b64decode(public_b64)))
                            .encrypt(key)).decode()


def admin_seal(member, key, epoch):
    return {"kind": "AdminSeal", "granteeUserId": member.id, "sealedBlob": seal_to(key, member.public_key[
        "x25519PublicKey"]), "keyEpoch": epoch, "memberPublicKeyId": member.public_key["id"]}


def recovery_wrap(key, epoch):
    return {"kind": "RecoveryWrap", "sealedBlob": base64.b64encode(key).decode(), "keyEpoch": epoch}


@pytest.fixture
def olga(sim):
    return Member(sim, ADMIN)


@pytest.fixture
def mark(sim):
    return Member(sim, OTHER)


def found(olga, key=None):
    key = key or os.urandom(32)
    org_id = ref.uuid7()
    answer = olga.call("POST", "/api/orgs/", {
        "id": org_id, "encryptedName": ref.seal({"name": "Acme"}, content_key(key), f"org:{org_id}", 0),
        "orgKeyGrants": [admin_seal(olga, key, 0), recovery_wrap(key, 0)]})
    assert answer.status == 201, answer.body
    return org_id, key


def test_founding_needs_an_admin_seal_that_holds_the_key(sim, olga, mark):
    org_id, key = found(olga)
    assert base64.b64decode(sim.org(org_id)["privateKeys"]["0"]) == key
    [name] = sim.blobs(path="/api/orgs/", field="encryptedName")
    assert (name["opened"], name["epoch"]) == (True, 0)
    forged = admin_seal(mark, os.urandom(32), 0)  # sealed to someone else than the grantee it names
    forged["granteeUserId"] = olga.id
    answer = olga.call("POST", "/api/orgs/", {"id": ref.uuid7(), "encryptedName": None,
                                              "orgKeyGrants": [forged, recovery_wrap(key, 0)]})
    assert answer.status in (400, 409)


def test_an_admin_is_added_only_with_the_current_key_sealed_to_them(sim, olga, mark):
    org_id, key = found(olga)
    wrong = olga.call("POST", f"/api/orgs/{org_id}/members", {
        "memberEmail": OTHER, "role": "Admin", "orgKeyGrants": [admin_seal(mark, os.urandom(32), 0)]})
    assert wrong.status == 400
    answer = olga.call("POST", f"/api/orgs/{org_id}/members", {
        "memberEmail": OTHER, "role": "Admin", "orgKeyGrants": [admin_seal(mark, key, 0)]})
    assert answer.status == 201, answer.body
    grants = mark.call("GET", f"/api/orgs/{org_id}/key-grants").json()["grants"]
    [seal] = [g for g in grants if g["kind"] == "AdminSeal"]
    assert mark.open_sealed_key(seal["sealedBlob"]) == key


def test_rotation_needs_every_admin_and_finalize_purges_the_old_key(sim, olga, mark):
    org_id, key = found(olga)
    olga.call("POST", f"/api/orgs/{org_id}/members", {"memberEmail": OTHER, "role": "Admin",
                                                      "orgKeyGrants": [admin_seal(mark, key, 0)]})
    new = os.urandom(32)
    only_olga = olga.call("POST", f"/api/orgs/{org_id}/rotate-key", {
        "newKeyEpoch": 1, "newGrants": [admin_seal(olga, new, 1), recovery_wrap(new, 1)]})
    assert only_olga.status == 409
    answer = olga.call("POST", f"/api/orgs/{org_id}/rotate-key", {
        "newKeyEpoch": 1, "newGrants": [admin_seal(olga, new, 1), admin_seal(mark, new, 1), recovery_wrap(new, 1)]})
    assert answer.status == 204, answer.body
    assert {g["keyEpoch"] for g in sim.org(org_id)["grants"]} == {0, 1}
    assert olga.call("POST", f"/api/orgs/{org_id}/rotate-key/finalize", {}).status == 204
    assert {g["keyEpoch"] for g in sim.org(org_id)["grants"]} == {1}


def test_invitation_is_claimed_by_its_addressee_and_sealed_to_the_claimer(sim, olga, mark):
    org_id, key = found(olga)
    outsider = Member(sim, "otto@korvella.example")
    invite = olga.call("POST", f"/api/orgs/{org_id}/invites", {"memberEmail": OTHER, "role": "Admin"}).json()
    [sent] = sim.org_invites(OTHER)
    token = urllib.parse.quote(sent["token"], safe="")
    assert outsider.call("POST", f"/api/orgs/invites/{token}/claim").status == 403
    assert mark.call("POST", f"/api/orgs/invites/{token}/claim").json() == {"orgId": org_id}
    [claimed] = olga.call("GET", "/api/orgs/invites/claimed-unsealed").json()["invites"]
    assert claimed["claimedByX25519PublicKey"] == mark.public_key["x25519PublicKey"]
    member_body = olga.call("POST", f"/api/orgs/invites/{invite['inviteId']}/seal", {"keyEpoch": 0})
    assert member_body.status == 400  # an admin invitation carries the key
    sealed = olga.call("POST", f"/api/orgs/invites/{invite['inviteId']}/seal", {
        "sealedOk": seal_to(key, claimed["claimedByX25519PublicKey"]), "keyEpoch": 0,
        "memberPublicKeyId": claimed["claimedByPublicKeyId"]})
    assert sealed.status == 204, sealed.body
    assert sim.org(org_id)["members"][mark.id] == "Admin"


def test_seat_changes_apply_once_per_idempotency_key(sim, olga):
    org_id, _ = found(olga)
    path = f"/api/orgs/{org_id}/billing/seats"
    assert olga.call("POST", path, {"seats": 9}).status == 400  # no key
    first = olga.call("POST", path, {"seats": 9}, headers={"Idempotency-Key": "cli-1"}).json()
    again = olga.call("POST", path, {"seats": 12}, headers={"Idempotency-Key": "cli-1"}).json()
    assert first == again == {"timing": "immediate", "targetSeats": 9, "effectiveAt": None}
    assert olga.call("GET", f"/api/orgs/{org_id}/plan").json()["seats"] == 9


def test_agent_writes_and_account_deletion(sim, olga):
    agent_id = ref.uuid7()
    public = base64.b64encode(bytes(nacl.public.PrivateKey.generate().public_key)).decode()
    body = {"id": agent_id, "encryptedContent": ref.seal({"name": "Bot"}, olga.dek, f"agent:{agent_id}"),
            "x25519PublicKey": public}
    assert olga.call("POST", "/api/agents", body).status == 201
    assert olga.call("POST", "/api/agents", body).status == 409
    token = olga.call("POST", f"/api/agents/{agent_id}/tokens").json()
    assert ref.call(sim, "GET", "/api/account/plan", token["token"]).status == 200
    assert olga.call("POST", f"/api/agents/{agent_id}/revoke").json()["revokedAt"] is not None
    assert ref.call(sim, "GET", "/api/account/plan", token["token"]).status == 401
    prelogin = ref.call(sim, "GET", "/api/auth/prelogin?email=" + ADMIN).json()
    wrong = olga.call("DELETE", "/api/account", {"authSecret": ref.auth_secret("not it", prelogin)})
    assert wrong.status == 403
    right = olga.call("DELETE", "/api/account", {"authSecret": ref.auth_secret(PASSWORD, prelogin)})
    assert right.status == 204
    assert olga.call("GET", "/api/account/profile").status == 401
