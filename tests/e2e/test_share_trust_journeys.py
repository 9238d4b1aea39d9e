"""Honest people that the key-trust checks must never lock out, each person with two machines
(configuration folders) where it matters: an owner who publishes a new identity, a grant
listing without owner ids, older child-key wraps at two parent epochs, and an owner who sees,
before a revocation, everyone the new key goes to."""
import json
import os

from auth_support import kv  # noqa: F401
from test_planner_questions import on_terminal
from trust_support import (EMAIL, EVE, MARK, NINA, ask_for, fingerprint, launch, people,  # noqa: F401
                           pin_way_back, share, titles)

REVOKE_QUESTION = "Revoke this share? The member loses access and (for a task/project) the key is rotated. [y/N] "


def test_an_owner_who_publishes_a_new_identity_keeps_every_member_writing(sim, people, launch):
    ada, mark, mark_laptop = people[EMAIL], people[MARK], people.second(MARK)
    grant = share(sim, ada, launch, MARK)
    mark.applied("task", "add", "--project", launch, input="Before\n")  # pins Ada's signing key
    sim.publish_new_identity(EMAIL)

    # The old grant verifies under the key Mark's machine pinned, whatever the service serves now.
    mark.applied("task", "add", "--project", launch, input="After the new identity\n")
    # A machine that never saw the old key cannot verify the old grant, and says what to do.
    text = mark_laptop.refused("task", "add", "--project", launch, input="From the laptop\n")
    assert text.endswith(f". If the owner published a new key since, ask the owner to run `korvella share role "
                         f"{grant['id']} editor`, which signs it again with their current key"), text
    assert titles(mark_laptop, launch) == ["After the new identity", "Before", "Plan the launch"]

    ada.applied("share", "role", grant["id"], "editor")  # signed again with Ada's current key
    mark_laptop.applied("task", "add", "--project", launch, input="From the laptop\n")
    # The first machine pinned the old key: the grant signed by the new one meets the pin, which names its remedy.
    text = mark.refused("task", "add", "--project", launch, input="Refused\n")
    ada_id = sim.account(EMAIL)["userId"]
    given = fingerprint(sim.account(EMAIL)["publicKey"]["ed25519PublicKey"])
    assert text.endswith("; refusing to use it. " + pin_way_back(
        mark.file("pinned-peer-keys"), (ada_id, f"resource:project:{launch} "),
        ask_for(f"the owner of grant {grant['id']}", "their signing key", given))), text
    pins = mark.read("pinned-peer-keys").splitlines()
    with open(mark.file("pinned-peer-keys"), "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in pins
                        if not line.startswith((ada_id, f"resource:project:{launch}"))))
    mark.applied("task", "add", "--project", launch, input="Accepted on purpose\n")
    assert titles(ada, launch) == ["Accepted on purpose", "After the new identity", "Before", "From the laptop",
                                   "Plan the launch"]


def test_a_grant_listing_without_owner_ids_keeps_members_writing(sim, people, launch):
    mark, mark_laptop = people[MARK], people.second(MARK)
    share(sim, people[EMAIL], launch, MARK)
    sim.turn_hostile("ownerOmitted", MARK)
    mark.applied("task", "add", "--project", launch, input="On the desktop\n")
    mark_laptop.applied("task", "add", "--project", launch, input="On the laptop\n")
    assert f"\nresource:project:{launch} signing:" in mark.read("pinned-peer-keys")
    assert titles(mark_laptop, launch) == ["On the desktop", "On the laptop", "Plan the launch"]


def test_older_child_key_wraps_at_two_parent_epochs_list_for_owner_and_member(sim, people):
    made = sim.create_project(EMAIL, name="Legacy", shared=True, epochs=2,
                              members=[{"email": MARK, "role": "editor", "status": "accepted"}])
    project = made["record"]["id"]
    sim.add_tasks(EMAIL, tasks=[{"projectId": project, "keyMode": "legacy", "content": {"title": "Older client"}},
                                {"projectId": project, "content": {"title": "Newer client"}}])
    for device in (people[EMAIL], people[MARK]):
        assert titles(device, project) == ["Newer client", "Older client"]
        found = device.run("--json", "search", "client")
        assert found.returncode == 0, found.stderr


def test_the_owner_sees_everyone_the_new_key_goes_to_before_the_revocation(sim, people, launch):
    ada = people[EMAIL]
    grants = {email: share(sim, ada, launch, email) for email in (MARK, NINA)}
    sim.turn_hostile("addedGrant", EMAIL, resourceId=launch, member=EVE)  # a grant nobody made
    keys = {email: fingerprint(sim.account(email)["publicKey"]["x25519PublicKey"]) for email in (NINA, EVE)}
    question = (f"Who receives the new key of project {launch} (epoch 1):\n"
                f"  Key fingerprint {keys[NINA]}: {NINA}\n"
                f"  Key fingerprint {keys[EVE]}: {EVE} (first seen)\n" + REVOKE_QUESTION)

    sim.clear_requests()
    code, _, seen = on_terminal(ada, "share", "revoke", grants[MARK]["id"], answer=b"n\n")
    assert code == 1 and question in seen.replace("\r\n", "\n"), seen
    assert not [r for r in sim.requests() if r["method"] == "DELETE"]

    code, out, seen = on_terminal(ada, "--json", "share", "revoke", grants[MARK]["id"], answer=b"y\n")
    assert code == 0 and question in seen.replace("\r\n", "\n"), seen
    result = json.loads(out)
    assert (result["keyEpoch"], result["recipientKeyFingerprints"], result["firstSeenRecipients"]) == (
        1, keys, [EVE])


def test_two_machines_of_each_person_share_revoke_and_write_through_the_same_project(sim, people, launch):
    ada, ada_laptop = people[EMAIL], people.second(EMAIL)
    mark, mark_laptop = people[MARK], people.second(MARK)
    grants = {email: share(sim, ada, launch, email) for email in (MARK, NINA)}
    mark.applied("task", "add", "--project", launch, input="Mark at his desk\n")
    mark_laptop.applied("task", "add", "--project", launch, input="Mark on the road\n")

    # The laptop never sealed to Mark: the new key's only recipient is new to it.
    revoked = ada_laptop.applied("--yes", "share", "revoke", grants[NINA]["id"])
    assert (revoked["keyEpoch"], revoked["firstSeenRecipients"]) == (1, [MARK])
    ada.applied("task", "add", "--project", launch, input="Ada after Nina\n")
    mark_laptop.applied("task", "add", "--project", launch, input="Mark after Nina\n")

    revoked = ada.applied("--yes", "share", "revoke", grants[MARK]["id"])
    assert (revoked["keyEpoch"], revoked["recipientKeyFingerprints"]) == (2, {})
    ada_laptop.applied("task", "add", "--project", launch, input="Ada alone\n")
    everything = ["Ada after Nina", "Ada alone", "Mark after Nina", "Mark at his desk", "Mark on the road",
                  "Plan the launch"]
    for device in (ada, ada_laptop):
        assert titles(device, launch) == everything
    for name in ("pinned-peer-keys", "advanced-key-epochs"):
        assert os.stat(ada_laptop.file(name)).st_mode & 0o777 == 0o600


def test_an_org_removal_names_everyone_the_new_project_keys_go_to_before_it_removes(sim, people):
    ada = people[EMAIL]
    org_id = sim.create_org(EMAIL, name="Acme", members=[MARK, NINA])["record"]["id"]
    sim.create_org_project(org_id, name="One", shared=True, members=[{"email": MARK, "role": "editor"},
                                                                      {"email": NINA, "role": "editor"}])
    mark = sim.account(MARK)["userId"]
    nina_key = fingerprint(sim.account(NINA)["publicKey"]["x25519PublicKey"])
    question = (f"Who receives the new project keys of organization {org_id}:\n"
                f"  Key fingerprint {nina_key}: {NINA} (first seen)\n"
                f"Remove {mark} from organization {org_id}? [y/N] ")
    code, _, seen = on_terminal(ada, "org", "member", "rm", org_id, mark, answer=b"n\n")
    assert code == 1 and question in seen.replace("\r\n", "\n"), seen
    assert mark in sim.org(org_id)["members"]
    code, out, seen = on_terminal(ada, "--json", "org", "member", "rm", org_id, mark, answer=b"y\n")
    assert code == 0 and question in seen.replace("\r\n", "\n"), seen
    rotation = json.loads(out)["rotation"]
    assert (rotation["rotatedCount"], rotation["recipientKeyFingerprints"], rotation["firstSeenRecipients"]) == (
        1, {NINA: nina_key}, [NINA])
    assert mark not in sim.org(org_id)["members"]
