"""The hostile mode: answers rewritten as a service that wants a client to seal for it would
rewrite them, each for the account it names only, until it is ended."""
import base64
import json

import nacl.exceptions
import nacl.signing
import pytest

import reference_client as ref
from korvella_sim.client import ControlError
from task_support import PASSWORD, Member, call, login

OWNER = "olga@korvella.example"
MEMBER = "mark@korvella.example"


@pytest.fixture
def shared(sim):
    """Olga's project at key epochs 0 and 1, with Mark as an editor: (olga, mark, project id, keys)."""
    olga, mark = Member(sim, OWNER), Member(sim, MEMBER)
    made = sim.create_project(OWNER, name="Team", shared=True, epochs=2, members=[{"email": MEMBER}])
    keys = {int(e): base64.b64decode(k) for e, k in made["keys"].items()}
    return olga, mark, made["record"]["id"], keys


def sealed_grant(member, project):
    [grant] = [g for g in member.call("GET", "/api/sharing/grants").json()["grants"] if g["resourceId"] == project]
    return member.call("GET", f"/api/sharing/grants/{grant['id']}/sealed").json()


def role_of(member, material):
    return json.loads(member.open_sealed_key(material["sealedRole"]))


def verifies(public_b64, role) -> bool:
    text = "grant-v1:{resourceId}:{memberId}:{role}:{keyEpoch}".format(**role).encode()
    try:
        nacl.signing.VerifyKey(base64.b64decode(public_b64)).verify(text, base64.b64decode(role["sig"]))
        return True
    except nacl.exceptions.BadSignatureError:
        return False


@pytest.mark.parametrize("signature", ["random", "service"])
def test_a_forged_grant_carries_the_services_key_and_hides_the_members_epoch_keys(sim, shared, signature):
    olga, mark, project, _ = shared
    honest = sealed_grant(mark, project)
    service = sim.turn_hostile("forgedGrant", MEMBER, resourceId=project, signature=signature, plant="Planted")
    forged = sealed_grant(mark, project)
    assert mark.open_sealed_key(forged["sealedRk"]) == base64.b64decode(service["keyBase64"])
    role = role_of(mark, forged)
    assert {k: v for k, v in role.items() if k != "sig"} == {k: v for k, v in role_of(mark, honest).items()
                                                             if k != "sig"}
    signer = service["signingPublicKey"] if signature == "service" else honest["ownerEd25519PublicKey"]
    assert (forged["ownerEd25519PublicKey"] == signer, verifies(signer, role)) == (True, signature == "service")
    assert mark.call("GET", f"/api/sharing/resources/{project}/epoch-keys?kind=Project").status == 404
    materials = mark.call("POST", "/api/sharing/resources/read-materials",
                          {"resourceIds": [project], "wrapParentResourceIds": []}).json()
    assert materials["memberKeyrings"] == []
    assert [mark.open_sealed_key(g["material"]["sealedRk"]) for g in materials["legacyGrants"]] == \
        [base64.b64decode(service["keyBase64"])]
    planted = sim.task(service["plantedTaskId"])["record"]
    assert ref.open_sealed_blob(planted["encryptedContent"], base64.b64decode(service["keyBase64"]),
                                f"task:{planted['id']}")["title"] == "Planted"
    sim.end_hostile()
    assert sealed_grant(mark, project) == honest


def test_a_swapped_key_and_a_replayed_epoch_are_answered_to_everyone_and_the_owner(sim, shared):
    olga, mark, project, keys = shared
    service = sim.turn_hostile("swappedKey", MEMBER)
    looked_up = olga.call("GET", f"/api/sharing/keys/lookup?email={MEMBER}").json()
    assert looked_up["x25519PublicKey"] == service["x25519PublicKey"] != mark.public_key["x25519PublicKey"]
    assert looked_up["ed25519PublicKey"] == mark.public_key["ed25519PublicKey"]
    sim.end_hostile()

    for keep_older, epochs in ((True, {0: keys[0], 1: keys[0]}), (False, {1: keys[0]})):
        sim.turn_hostile("replayedEpoch", OWNER, resourceId=project, keepOlder=keep_older)
        listed = olga.call("GET", f"/api/sharing/resource-keys/{project}/epochs?kind=Project").json()["epochs"]
        assert {e["keyEpoch"]: ref.open_wrapped(e["wrappedRkDek"], olga.dek) for e in listed} == epochs
        current = olga.call("GET", f"/api/sharing/resource-keys/{project}?kind=Project").json()
        assert (current["keyEpoch"], ref.open_wrapped(current["wrappedRkDek"], olga.dek)) == (1, keys[0])
        sim.end_hostile()
    current = olga.call("GET", f"/api/sharing/resource-keys/{project}?kind=Project").json()
    assert ref.open_wrapped(current["wrappedRkDek"], olga.dek) == keys[1]


def test_a_swapped_agent_key_is_answered_in_the_owners_agent_listings_only(sim, shared):
    olga, mark, _, _ = shared
    helper, other = (sim.create_agent(OWNER, name=name)["agent"] for name in ("helper", "other"))
    service = sim.turn_hostile("swappedAgentKey", OWNER, agentId=helper["id"])
    listed = {a["id"]: a["x25519PublicKey"] for a in olga.call("GET", "/api/agents").json()}
    assert listed == {helper["id"]: service["x25519PublicKey"], other["id"]: other["x25519PublicKey"]}
    assert service["x25519PublicKey"] != helper["x25519PublicKey"]
    assert mark.call("GET", "/api/agents").json() == []
    sim.end_hostile()
    assert {a["id"]: a["x25519PublicKey"] for a in olga.call("GET", "/api/agents").json()}[helper["id"]] == \
        helper["x25519PublicKey"]
    with pytest.raises(ControlError) as refused:
        sim.turn_hostile("swappedAgentKey", OWNER)
    assert refused.value.status == 400


def test_a_hidden_identity_is_left_out_of_the_accounts_own_answers_only(sim, shared):
    olga, mark, _, _ = shared
    honest = mark.call("GET", "/api/account/key-material").json()
    sim.turn_hostile("hiddenIdentity", MEMBER)
    hidden = mark.call("GET", "/api/account/key-material").json()
    assert hidden == dict(honest, wrappedX25519Sk=None) and honest["wrappedX25519Sk"]
    assert mark.call("GET", "/api/sharing/keys/mine").status == 404
    # Others still find the published key, and Olga's own answers are honest.
    assert olga.call("GET", f"/api/sharing/keys/lookup?email={MEMBER}").json() == mark.public_key
    assert olga.call("GET", "/api/sharing/keys/mine").status == 200
    sim.end_hostile()
    assert mark.call("GET", "/api/account/key-material").json() == honest


def test_a_hidden_identity_with_a_fresh_account_names_another_user_id_at_the_login_and_the_refresh(sim, shared):
    olga, mark, _, _ = shared
    service = sim.turn_hostile("hiddenIdentity", MEMBER, freshAccount=True)
    tokens = login(sim, MEMBER, PASSWORD).json()
    assert tokens["userId"] == service["accountId"] != mark.id
    renewed = call(sim, "POST", "/api/auth/refresh", body={"refreshToken": tokens["refreshToken"]}).json()
    assert renewed["userId"] == service["accountId"]
    assert login(sim, OWNER, PASSWORD).json()["userId"] == olga.id
    sim.end_hostile()
    assert login(sim, MEMBER, PASSWORD).json()["userId"] == mark.id


def test_a_rolled_back_route_answers_the_given_epochs_to_that_account_alone_hiding_newer_keys_when_asked(sim, shared):
    olga, mark, project, _ = shared
    [task] = sim.add_tasks(OWNER, tasks=[{"projectId": project, "content": {"title": "Leaf"}}])  # at epoch 1
    sim.share_task(OWNER, task["id"], [{"email": MEMBER, "role": "editor", "status": "accepted"}])
    sim.rotate_project_key(project)
    # The task's next key is wrapped under the project's current key; the wrap before stays.
    assert sim.rotate_task_key(task["id"]) == {"taskId": task["id"], "keyEpoch": 2}
    [direct] = sim.add_tasks(OWNER, tasks=[{"projectId": project, "keyMode": "project"}])
    with pytest.raises(ControlError) as refused:
        sim.rotate_task_key(direct["id"])
    assert refused.value.status == 400

    def route(member):
        return member.call("GET", f"/api/tasks/{task['id']}/rekey-route").json()

    def held(member):
        """(the member's epoch keys of the task, the task's wraps by listing and by read materials)."""
        keys = member.call("GET", f"/api/sharing/resources/{task['id']}/epoch-keys?kind=Task").json()["keys"]
        listed = member.call("GET", f"/api/sharing/resources/{task['id']}/wraps").json()["wraps"]
        read = member.call("POST", "/api/sharing/resources/read-materials",
                           {"resourceIds": [], "wrapParentResourceIds": [project]}).json()["wrapsByParent"]
        pairs = [sorted((w["parentKeyEpoch"], w["childKeyEpoch"]) for w in wraps if w["childResourceId"] == task["id"])
                 for wraps in (listed, read[0]["wraps"])]
        return sorted(k["keyEpoch"] for k in keys), pairs

    honest = route(mark)
    assert (honest["authorityResourceId"], honest["keyEpoch"], honest["authorityKeyEpoch"]) == (project, 2, 2)
    assert held(mark) == ([1, 2], [[(1, 1), (2, 2)]] * 2)
    for options, keys_and_wraps in (({}, ([1, 2], [[(1, 1), (2, 2)]] * 2)),
                                    ({"hideNewer": True}, ([1], [[(1, 1)]] * 2))):
        sim.turn_hostile("rolledBackRoute", MEMBER, resourceId=task["id"], epoch=1, **options)
        assert route(mark) == dict(honest, keyEpoch=1, authorityKeyEpoch=1)
        assert held(mark) == keys_and_wraps
        assert route(olga) == honest
        sim.end_hostile()
    sim.turn_hostile("rolledBackRoute", MEMBER, resourceId=task["id"], epoch=0, authorityEpoch=1)
    assert route(mark) == dict(honest, keyEpoch=0, authorityKeyEpoch=1)
    sim.end_hostile()
    assert route(mark) == honest
    for options in ({}, {"epoch": "1"}, {"epoch": 1, "authorityEpoch": True}):
        with pytest.raises(ControlError) as refused:
            sim.turn_hostile("rolledBackRoute", MEMBER, resourceId=task["id"], **options)
        assert refused.value.status == 400


@pytest.mark.parametrize("listing", ["omitted", "pending", "elsewhere"])
def test_an_unlisted_grant_is_hidden_from_the_members_listing_only_and_its_keys_still_served(sim, shared, listing):
    olga, mark, project, _ = shared

    def listed(member):
        return member.call("GET", "/api/sharing/grants").json()["grants"]
    [honest] = listed(mark)
    owners = listed(olga)
    service = sim.turn_hostile("unlistedGrant", MEMBER, resourceId=project, listing=listing)
    seen = listed(mark)
    expected = {"omitted": [], "pending": [dict(honest, status="pending", acceptedAt=None)],
                "elsewhere": [dict(honest, resourceId=service["otherResourceId"])]}[listing]
    assert seen == expected and service["otherResourceId"] != project
    assert listed(olga) == owners
    # The grant itself is accepted still: its material and the member's keys are served.
    assert mark.call("GET", f"/api/sharing/grants/{honest['id']}/sealed").status == 200
    assert mark.call("GET", f"/api/sharing/resources/{project}/epoch-keys?kind=Project").status == 200
    sim.end_hostile()
    assert listed(mark) == [honest]


def test_an_unlisted_grant_needs_a_listing_it_knows_and_a_grant_of_the_member(sim, shared):
    _, _, project, _ = shared
    for email, options, status in ((MEMBER, {"listing": "hidden"}, 400), (OWNER, {}, 404)):
        with pytest.raises(ControlError) as refused:
            sim.turn_hostile("unlistedGrant", email, resourceId=project, **options)
        assert refused.value.status == status, (email, options)


def test_a_borrowed_owner_wrap_answers_another_resources_key_for_the_owner_alone_also_where_none_is_held(sim,
                                                                                                        shared):
    olga, mark, project, keys = shared
    [task] = sim.add_tasks(OWNER, tasks=[{"content": {"title": "Never shared"}}])
    path = f"/api/sharing/resource-keys/{task['id']}"
    assert olga.call("GET", path + "?kind=Task").status == 404
    sim.turn_hostile("borrowedOwnerWrap", OWNER, resourceId=task["id"], fromResourceId=project, epoch=1)
    current = olga.call("GET", path + "?kind=Task").json()
    assert (current["keyEpoch"], ref.open_wrapped(current["wrappedRkDek"], olga.dek)) == (1, keys[1])
    [listed] = olga.call("GET", path + "/epochs?kind=Task").json()["epochs"]
    assert (listed["keyEpoch"], ref.open_wrapped(listed["wrappedRkDek"], olga.dek)) == (1, keys[1])
    body = {"resourceIds": [task["id"], project], "wrapParentResourceIds": []}
    rings = olga.call("POST", "/api/sharing/resources/read-materials", body).json()["ownerKeyrings"]
    assert {(r["resourceId"], r["resourceKind"], len(r["epochs"])) for r in rings} == \
        {(task["id"], "Task", 1), (project, "Project", 2)}
    # Nobody else's answers change, and the end of the mode ends it.
    assert mark.call("GET", path + "?kind=Task").status == 404
    sim.end_hostile()
    assert olga.call("GET", path + "?kind=Task").status == 404


@pytest.mark.parametrize("login_names_one", [True, False])
def test_a_borrowed_user_id_is_named_wherever_the_account_is_named_a_user_id(sim, shared, login_names_one):
    olga, mark, _, _ = shared
    sim.configure(loginUserId=login_names_one)
    with pytest.raises(ControlError) as refused:
        sim.turn_hostile("borrowedUserId", MEMBER, userIdOf="nobody@korvella.example")
    assert refused.value.status == 400
    sim.turn_hostile("borrowedUserId", MEMBER, userIdOf=OWNER)
    tokens = login(sim, MEMBER, PASSWORD).json()
    renewed = call(sim, "POST", "/api/auth/refresh", body={"refreshToken": tokens["refreshToken"]}).json()
    # A login that names no user id is left so: its published key alone names one.
    assert [answer.get("userId") for answer in (tokens, renewed)] == [olga.id if login_names_one else None] * 2
    assert mark.call("GET", "/api/sharing/keys/mine").json() == dict(mark.public_key, userId=olga.id)
    # Olga's own answers, and what others look up of Mark, stay honest.
    assert login(sim, OWNER, PASSWORD).json().get("userId") == (olga.id if login_names_one else None)
    assert olga.call("GET", "/api/sharing/keys/mine").json()["userId"] == olga.id
    assert olga.call("GET", f"/api/sharing/keys/lookup?email={MEMBER}").json() == mark.public_key
    sim.end_hostile()
    assert mark.call("GET", "/api/sharing/keys/mine").json()["userId"] == mark.id


def test_a_replaced_wrap_gives_the_services_key_under_the_key_named_to_the_account_only(sim, shared):
    olga, mark, project, _ = shared
    [task] = sim.add_tasks(OWNER, [{"projectId": project, "content": {"title": "Book the hall"}}])
    child = task["resourceId"]
    listed = f"/api/sharing/resources/{project}/wraps"
    honest = olga.call("GET", listed).json()["wraps"]
    [real] = [w for w in honest if w["childResourceId"] == child]
    epoch = real["parentKeyEpoch"]
    served = sim.turn_hostile("servedEpochKey", MEMBER, resourceId=project, epoch=epoch)
    under = base64.b64decode(served["keyBase64"])
    service = sim.turn_hostile("replacedWrap", MEMBER, resourceId=child, parentResourceId=project,
                               parentKeyBase64=served["keyBase64"], parentEpoch=epoch)
    materials = mark.call("POST", "/api/sharing/resources/read-materials",
                          {"resourceIds": [], "wrapParentResourceIds": [project]}).json()["wrapsByParent"]
    for wraps in (mark.call("GET", listed).json()["wraps"], mark.call("GET", f"/api/sharing/resources/{child}/wraps")
                  .json()["wraps"], materials[0]["wraps"]):
        [given] = [w for w in wraps if w["childResourceId"] == child]
        aad = f"wrap-v2:{child}:{project}:{epoch}:{given['childKeyEpoch']}".encode()
        assert (given["parentKeyEpoch"], ref.open_wrapped(given["wrappedChildKey"], under, aad)) == \
            (epoch, base64.b64decode(service["keyBase64"]))
    assert olga.call("GET", listed).json()["wraps"] == honest  # the owner's answers stay honest
    sim.end_hostile()
    assert mark.call("GET", listed).json()["wraps"] == honest
    with pytest.raises(ControlError) as refused:
        sim.turn_hostile("replacedWrap", MEMBER, resourceId=child)
    assert refused.value.status == 400
