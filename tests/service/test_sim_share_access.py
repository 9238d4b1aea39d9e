"""Public links, deferred-seal invitations, free/busy calendar grants, accept, sender blocks
and rosters, checked with the reference client's own keys."""
import base64
import json
import os
import urllib.parse

import nacl.public
import nacl.signing
import pytest

import reference_client as ref
from task_support import Member

OWNER = "olga@korvella.example"
INVITEE = "ivan@korvella.example"
OTHER = "otto@korvella.example"


@pytest.fixture
def shared_task(sim):
    """Olga's task with a key of its own and a subtask under the same key; answers Olga,
    the task id, the subtask id and the task key."""
    olga = Member(sim, OWNER)
    [task] = sim.add_tasks(OWNER, tasks=[{"projectId": olga.inbox, "keyMode": "own", "content": {"title": "Plan"}}])
    [child] = sim.add_tasks(OWNER, tasks=[{"projectId": olga.inbox, "parentTaskId": task["id"],
                                           "content": {"title": "Step"}}])
    current = olga.call("GET", f"/api/sharing/resource-keys/{task['id']}?kind=Task").json()
    return olga, task["id"], child["id"], ref.open_wrapped(current["wrappedRkDek"], olga.dek)


def test_a_public_link_serves_the_key_wrapped_under_the_fragment_and_counts_its_views(sim, shared_task):
    olga, task_id, child_id, task_key = shared_task
    fragment = os.urandom(32)
    made = olga.call("POST", f"/api/sharing/tasks/{task_id}/links",
                     {"wrappedRkFragment": ref.wrap(task_key, fragment), "keyEpoch": 0, "maxViews": 2})
    assert made.status == 201, made.body
    token, link = made.json()["rawToken"], made.json()["link"]
    assert (link["resourceId"], link["maxViews"], link["viewCount"], link["revoked"]) == (task_id, 2, 0, False)
    path = "/api/share/" + urllib.parse.quote(token, safe="")
    served = ref.call(sim, "GET", path).json()
    # The fragment key alone opens the task key; the key opens every row's title.
    key = ref.open_wrapped(served["wrappedRkFragment"], fragment)
    assert key == task_key
    titles = {row["id"]: ref.open_sealed_blob(row["encryptedContent"], key, f"task:{row['id']}")["title"]
              for row in served["rows"]}
    assert titles == {task_id: "Plan", child_id: "Step"}
    assert ref.call(sim, "GET", path).status == 200
    assert ref.call(sim, "GET", path).status == 404  # over its cap of two views
    assert [l["viewCount"] for l in sim.share_links(task_id)] == [2]


def test_links_are_the_owners_at_the_current_epoch_and_end_when_revoked(sim, shared_task):
    olga, task_id, _, task_key = shared_task
    wrapped = ref.wrap(task_key, os.urandom(32))
    assert olga.call("POST", f"/api/sharing/tasks/{task_id}/links",
                     {"wrappedRkFragment": wrapped, "keyEpoch": 1}).status == 409
    other = Member(sim, OTHER)
    assert other.call("POST", f"/api/sharing/tasks/{task_id}/links",
                      {"wrappedRkFragment": wrapped, "keyEpoch": 0}).status == 404
    made = olga.call("POST", f"/api/sharing/tasks/{task_id}/links", {"wrappedRkFragment": wrapped, "keyEpoch": 0})
    link_id = made.json()["link"]["id"]
    assert [l["id"] for l in olga.call("GET", f"/api/sharing/tasks/{task_id}/links").json()["links"]] == [link_id]
    assert olga.call("DELETE", f"/api/sharing/links/{link_id}").status == 204
    [listed] = olga.call("GET", f"/api/sharing/tasks/{task_id}/links").json()["links"]
    assert listed["revoked"] is True
    assert ref.call(sim, "GET", "/api/share/" + urllib.parse.quote(made.json()["rawToken"], safe="")).status == 404


def seal_body(owner, invitee_secret_public, task_id, invitee_id, task_key, role, epoch=0):
    public = base64.b64decode(invitee_secret_public["x25519PublicKey"])
    box = nacl.public.SealedBox(nacl.public.PublicKey(public))
    payload = json.loads(ref_role_payload(owner, task_id, invitee_id, role, epoch))
    return {"sealedRk": base64.b64encode(box.encrypt(task_key)).decode(),
            "sealedRole": base64.b64encode(box.encrypt(json.dumps(payload).encode())).decode(),
            "roleSignerPublicKeyId": owner.public_key["id"], "keyEpoch": epoch,
            "memberPublicKeyId": invitee_secret_public["id"]}


def ref_role_payload(owner, resource_id, member_id, role, epoch) -> bytes:
    signature = nacl.signing.SigningKey(owner.signing_seed).sign(
        f"grant-v1:{resource_id}:{member_id}:{role}:{epoch}".encode()).signature
    return json.dumps({"resourceId": resource_id, "memberId": member_id, "role": role, "keyEpoch": epoch,
                       "sig": base64.b64encode(signature).decode()}).encode()


def test_an_invitation_is_claimed_by_its_address_and_sealed_to_the_claimers_key(sim, shared_task):
    olga, task_id, _, task_key = shared_task
    made = olga.call("POST", f"/api/sharing/tasks/{task_id}/invites",
                     {"inviteeEmail": INVITEE, "canWrite": False, "canComment": True})
    assert made.status == 201, made.body
    invite_id, token = made.json()["inviteId"], made.json()["rawToken"]
    ivan, otto = Member(sim, INVITEE), Member(sim, OTHER)
    claim = f"/api/sharing/invites/{urllib.parse.quote(token, safe='')}/claim"
    assert otto.call("POST", claim).status == 403
    assert ivan.call("POST", claim).json() == {"resourceId": task_id}
    assert ivan.call("POST", claim).status == 404  # claimed once
    [waiting] = olga.call("GET", "/api/sharing/invites/claimed").json()["invites"]
    assert (waiting["inviteId"], waiting["claimedByUserId"], waiting["inviteeEmail"], waiting["canComment"]) == \
        (invite_id, ivan.id, INVITEE, True)
    # Sealed to another key than the claimer's: the service refuses it.
    wrong = seal_body(olga, otto.public_key, task_id, ivan.id, task_key, "commenter")
    wrong["memberPublicKeyId"] = ivan.public_key["id"]
    assert olga.call("POST", f"/api/sharing/invites/{invite_id}/seal", wrong).status == 400
    right = seal_body(olga, ivan.public_key, task_id, ivan.id, task_key, "commenter")
    sealed = olga.call("POST", f"/api/sharing/invites/{invite_id}/seal", right)
    assert sealed.status == 204, sealed.body
    assert olga.call("GET", "/api/sharing/invites/claimed").json()["invites"] == []
    [grant] = ivan.call("GET", "/api/sharing/grants").json()["grants"]
    assert (grant["resourceId"], grant["status"], grant["canComment"], grant["canWrite"]) == \
        (task_id, "accepted", True, False)
    material = ivan.call("GET", f"/api/sharing/grants/{grant['id']}/sealed").json()
    assert ivan.open_sealed_key(material["sealedRk"]) == task_key
    assert ivan.task(task_id)["id"] == task_id


def test_a_block_declines_the_grant_and_refuses_the_senders_later_shares_until_lifted(sim):
    olga, ivan = Member(sim, OWNER), Member(sim, INVITEE)
    first, second = sim.add_calendars(OWNER, [{"name": "Work"}, {"name": "Home"}])
    share = lambda cal: olga.call("POST", "/api/sharing/calendar/grants",  # noqa: E731
                                  {"connectionId": cal["id"], "memberEmail": INVITEE})
    made = share(first)
    assert made.status == 201, made.body
    grant = made.json()
    assert (grant["resourceKind"], grant["status"], grant["direction"], grant["memberUserId"]) == \
        ("calendar", "pending", "outgoing", ivan.id)
    accepted = ivan.call("POST", f"/api/sharing/grants/{grant['id']}/accept").json()
    assert (accepted["status"], accepted["direction"]) == ("accepted", "incoming")
    assert olga.call("POST", f"/api/sharing/grants/{grant['id']}/block", {}).status == 404  # not hers to block
    assert ivan.call("POST", f"/api/sharing/grants/{grant['id']}/block").status == 415  # the body is {}, not nothing
    assert ivan.call("POST", f"/api/sharing/grants/{grant['id']}/block", {}).status == 204
    [block] = ivan.call("GET", "/api/sharing/blocks").json()["blocks"]
    assert set(block) == {"id", "createdAt"}
    assert share(second).status == 403
    [task] = sim.add_tasks(OWNER, tasks=[{"projectId": olga.inbox, "content": {"title": "T"}}])
    assert olga.call("POST", f"/api/sharing/tasks/{task['id']}/invites",
                     {"inviteeEmail": INVITEE, "canWrite": False, "canComment": False}).status == 403
    assert olga.call("DELETE", f"/api/sharing/blocks/{block['id']}").status == 404
    assert ivan.call("DELETE", f"/api/sharing/blocks/{block['id']}").status == 204
    assert share(second).status == 201


def test_the_roster_names_the_owner_and_accepted_members_to_parties_only(sim, shared_task):
    olga, task_id, _, _ = shared_task
    ivan, otto = Member(sim, INVITEE), Member(sim, OTHER)
    sim.share_task(OWNER, task_id, [{"email": INVITEE, "role": "viewer"}])
    path = f"/api/sharing/resources/{task_id}/members?kind=Task"
    members = ivan.call("GET", path).json()["members"]
    assert [(m["userId"], m["role"], m["isOwner"]) for m in members] == \
        [(olga.id, "owner", True), (ivan.id, "viewer", False)]
    assert otto.call("GET", path).status == 404
    assert olga.call("GET", f"/api/sharing/resources/{task_id}/members?kind=Project").status == 404
