"""What a member's grant vouches for: the key of the epoch its owner signed into the role, never
the epoch a listing or the sealed material names. A key the service chose is refused at that epoch
and noted nowhere; keys it gives while it withholds the grant's material, or lists no grant of the
member's to hold them to, serve that one command and are not noted, so that an honest answer later
is taken; and members go on through role changes, advances and a share made again, on every
machine."""
import json
import os

import pytest

from auth_support import kv  # noqa: F401
from task_cli_support import APPLIED
from trust_support import (EMAIL, EVE, MARK, NINA, RESOURCE_LABEL, fingerprint, launch, ledger_way_back,  # noqa: F401
                           people, sent_nothing, share, titles, without_lines)

WITHHELD = ("korvella: warning: the service withholds the sealed material of grant {grant} ({resource}), which "
            "vouches for its key: the key it gives for epoch 0 is used for this command but not noted in {ledger}, "
            "and held to the grant once the service gives it")

LEDGER = "advanced-key-epochs"


def key_fp(key_b64):
    return fingerprint(key_b64, RESOURCE_LABEL)


def ledger_lines(device, resource, kind="project"):
    path = device.file(LEDGER)
    text = device.read(LEDGER) if os.path.exists(path) else ""
    return [line for line in text.splitlines() if line.startswith(f"{kind}:{resource} ")]


def share_task(sim, device, task, email):
    grant = device.applied("share", "task", task, email, "--role", "editor")
    sim.control("PUT", f"/grants/{grant['id']}/status", {"status": "accepted"})
    return grant


def withhold_material(sim, grant):
    sim.add_fault(f"/api/sharing/grants/{grant['id']}/sealed", method="GET", status=404,
                  json={"error": "not found"}, times=50)


@pytest.mark.parametrize("mode", ["servedEpochKey", "freshEpochKeys"])
def test_keys_given_while_the_grant_is_withheld_serve_one_command_and_the_honest_key_is_then_taken(sim, people,
                                                                                                  launch, mode):
    ada, dora = people[EMAIL], people[NINA]
    grant = share(sim, ada, launch, NINA)  # accepted; Dora has run nothing since
    sim.turn_hostile(mode, NINA, resourceId=launch, epoch=0)
    withhold_material(sim, grant)
    listed = dora.run("--json", "task", "list", "--project", launch)
    assert listed.returncode == 7, listed.stderr  # the service's key opens nothing of the owner's
    warning = (f"korvella: warning: the service withholds the sealed material of grant {grant['id']} (project "
               f"{launch}), which vouches for its key: the key it gives for epoch 0 is used for this command but "
               f"not noted in {dora.file(LEDGER)}, and held to the grant once the service gives it")
    assert ledger_lines(dora, launch) == []
    assert listed.stderr.splitlines() == [warning], listed.stderr

    sim.end_hostile()
    sim.clear_faults()
    dora.applied("task", "add", "--project", launch, input="Dora writes\n")
    assert titles(dora, launch) == titles(ada, launch) == ["Dora writes", "Plan the launch"]
    assert [line.split(" ")[1:3] for line in ledger_lines(dora, launch)] == [
        ["0", key_fp(sim.project(launch)["keys"]["0"])]]


def unlisted_warning(device, resource):
    return (f"korvella: warning: the service lists no accepted grant of {resource} for this account, and only a "
            f"grant's sealed material vouches for its key: the key it gives for epoch 0 is used for this command "
            f"but not noted in {device.file(LEDGER)}, and held to the grant once the service gives it")


def shown(device, task_id):
    got = device.run("--json", "task", "get", task_id)
    assert (got.returncode, got.stderr) == (0, ""), got.stderr
    return json.loads(got.stdout)


def comments(device, task_id):
    return [c["body"] for c in device.applied("task", "comment", "list", task_id)["comments"]]


# How the service hides each member's grant at their first contact.
LISTINGS = {MARK: "omitted", NINA: "pending", EVE: "elsewhere"}


def hide_grant_and_serve_a_key(sim, email, launch, listing):
    sim.turn_hostile("unlistedGrant", email, resourceId=launch, listing=listing)
    return sim.turn_hostile("servedEpochKey", email, resourceId=launch, epoch=0)


def test_keys_given_with_no_grant_listed_serve_one_command_and_the_honest_key_is_then_taken(sim, people, launch):
    ada = people[EMAIL]
    for email in LISTINGS:
        share(sim, ada, launch, email, role="commenter")
    [task] = sim.add_tasks(EMAIL, [{"projectId": launch, "keyMode": "project", "content": {"title": "Book the hall"}}])
    for email, listing in LISTINGS.items():
        hide_grant_and_serve_a_key(sim, email, launch, listing)
    for email, listing in LISTINGS.items():
        member, warning = people[email], unlisted_warning(people[email], f"project {launch}")
        commented = member.run("task", "comment", "add", task["id"], input="Under whose key?\n")
        assert (commented.returncode, commented.stderr) == (0, f"{warning}\n{APPLIED}"), (listing, commented.stderr)
        assert ledger_lines(member, launch) == [], listing
    nina = people[NINA]
    listed = nina.run("--json", "task", "list", "--project", launch)  # the batched read
    assert listed.returncode == 7, listed.stderr  # the service's key opens nothing of the owner's
    assert listed.stderr.splitlines() == [unlisted_warning(nina, f"project {launch}")], listed.stderr
    assert ledger_lines(nina, launch) == []

    sim.end_hostile()
    real = key_fp(sim.project(launch)["keys"]["0"])
    for email in LISTINGS:
        assert titles(people[email], launch) == ["Book the hall", "Plan the launch"], LISTINGS[email]
        assert [line.split(" ")[1:3] for line in ledger_lines(people[email], launch)] == [["0", real]]
    nina.applied("task", "comment", "add", task["id"], input="Seen\n")
    # What was sealed under the service's key stays its own; what is sealed after is the owner's too.
    assert comments(ada, task["id"]) == [None, None, None, "Seen"]


def test_after_an_honest_read_a_key_given_with_no_grant_listed_is_refused_by_name(sim, people, launch):
    ada, nina = people[EMAIL], people[NINA]
    share(sim, ada, launch, NINA, role="commenter")
    [task] = sim.add_tasks(EMAIL, [{"projectId": launch, "keyMode": "project", "content": {"title": "Book the hall"}}])
    assert titles(nina, launch) == ["Book the hall", "Plan the launch"]
    noted = nina.read(LEDGER)
    service = hide_grant_and_serve_a_key(sim, NINA, launch, "omitted")
    sim.clear_requests()
    assert nina.refused("task", "comment", "add", task["id"], input="Written now\n") == (
        f"the key the service gives for epoch 0 of project {launch} is not the one this device opened at that "
        f"epoch (fingerprint {key_fp(sim.project(launch)['keys']['0'])}, given {key_fp(service['keyBase64'])}); "
        "refusing it: an epoch's key never changes. " + ledger_way_back(nina.file(LEDGER), f"project {launch}", 0))
    sent_nothing(sim)
    assert nina.read(LEDGER) == noted


def test_a_task_key_no_grant_vouches_for_stays_unnoted_beside_its_projects_wrap(sim, people, launch):
    ada, nina = people[EMAIL], people[NINA]
    share(sim, ada, launch, NINA)
    added = ada.run("--json", "task", "add", "--project", launch, input="Book the hall\n")
    assert added.returncode == 0, added.stderr
    task = json.loads(added.stdout)["id"]
    grant = share_task(sim, ada, task, NINA)
    sim.turn_hostile("servedEpochKey", NINA, resourceId=task, epoch=0)
    withhold_material(sim, grant)
    got = nina.run("--json", "task", "get", task)
    assert got.returncode == 7, got.stderr  # the task's own key, served, wins over the project's wrap
    assert got.stderr.splitlines() == [
        f"korvella: warning: the service withholds the sealed material of grant {grant['id']} (task {task}), which "
        f"vouches for its key: the key it gives for epoch 0 is used for this command but not noted in "
        f"{nina.file(LEDGER)}, and held to the grant once the service gives it"], got.stderr
    assert f"task:{task} " not in nina.read(LEDGER)

    sim.end_hostile()
    sim.clear_faults()
    assert shown(nina, task)["title"] == "Book the hall"
    assert nina.run("task", "set", task, input="Book the big hall\n").returncode == 0
    assert shown(ada, task)["title"] == "Book the big hall"


def test_the_epoch_a_grant_vouches_for_is_its_signed_roles_not_the_listings(sim, people, launch):
    ada, dora = people[EMAIL], people[NINA]
    share(sim, ada, launch, NINA)
    service = sim.turn_hostile("servedEpochKey", NINA, resourceId=launch, epoch=0)
    # The listing says the grant was made at epoch 3; its material, served and verifying, says 0.
    sim.add_fault("/api/sharing/grants", method="GET", replaceBody=[['"keyEpoch":0', '"keyEpoch":3']], times=50)
    sim.clear_requests()
    assert dora.refused("task", "add", "--project", launch, input="Sealed for whom?\n") == (
        f"the key the service gives for epoch 0 of project {launch} is not the one the owner's grant carries "
        f"(fingerprint {key_fp(sim.project(launch)['keys']['0'])}, given {key_fp(service['keyBase64'])}); "
        "refusing it")
    sent_nothing(sim)
    assert ledger_lines(dora, launch) == []

    sim.end_hostile()
    sim.clear_faults()
    dora.applied("task", "add", "--project", launch, input="Dora writes\n")
    assert titles(ada, launch) == ["Dora writes", "Plan the launch"]


def genuine_role_with_the_services_key(sim, grant, launch):
    return sim.turn_hostile("forgedGrant", MARK, resourceId=launch, signature="owner")


def the_services_key_at_a_noted_epoch(sim, grant, launch):
    return sim.turn_hostile("servedEpochKey", MARK, resourceId=launch, epoch=0)


def the_same_without_the_material(sim, grant, launch):
    withhold_material(sim, grant)
    return the_services_key_at_a_noted_epoch(sim, grant, launch)


@pytest.mark.parametrize("attack, grant_speaks", [
    (genuine_role_with_the_services_key, False),
    (the_services_key_at_a_noted_epoch, True),
    (the_same_without_the_material, False),
], ids=["genuine role, service key", "service key at a noted epoch", "the same, material withheld"])
def test_after_an_honest_read_a_key_of_the_services_is_refused_noted_nowhere_and_sealed_under_by_nobody(
        sim, people, launch, attack, grant_speaks):
    ada, mark = people[EMAIL], people[MARK]
    grant = share(sim, ada, launch, MARK)
    assert titles(mark, launch) == ["Plan the launch"]
    noted = mark.read(LEDGER)
    service = attack(sim, grant, launch)
    real, given = key_fp(sim.project(launch)["keys"]["0"]), key_fp(service["keyBase64"])
    text = (f"the key the service gives for epoch 0 of project {launch} is not the one the owner's grant carries "
            f"(fingerprint {real}, given {given}); refusing it") if grant_speaks else (
        f"the key the service gives for epoch 0 of project {launch} is not the one this device opened at that "
        f"epoch (fingerprint {real}, given {given}); refusing it: an epoch's key never changes. "
        + ledger_way_back(mark.file(LEDGER), f"project {launch}", 0))
    sim.clear_requests()
    assert mark.refused("task", "add", "--project", launch, input="Written now\n") == text
    sent_nothing(sim)
    assert mark.read(LEDGER) == noted

    sim.end_hostile()
    sim.clear_faults()
    mark.applied("task", "add", "--project", launch, input="Written after\n")
    assert titles(ada, launch) == ["Plan the launch", "Written after"]


def test_members_go_on_through_an_advance_a_role_change_and_a_share_made_again_on_every_machine(sim, people,
                                                                                               launch):
    ada, mark, mark_laptop, nina = people[EMAIL], people[MARK], people.second(MARK), people[NINA]
    grants = {email: share(sim, ada, launch, email) for email in (MARK, NINA)}
    for device in (mark, nina):
        assert titles(device, launch) == ["Plan the launch"]
    ada.applied("--yes", "share", "revoke", grants[NINA]["id"])  # epoch 1
    # Signed again at epoch 1 with the key of epoch 0: it vouches for no key.
    ada.applied("share", "role", grants[MARK]["id"], "editor")
    mark.applied("task", "add", "--project", launch, input="Mark at his desk\n")
    mark_laptop.applied("task", "add", "--project", launch, input="Mark on the laptop\n")
    # Nina, shared with again at epoch 1, on the machine that read epoch 0 before.
    share(sim, ada, launch, NINA)
    nina.applied("task", "add", "--project", launch, input="Nina again\n")
    everything = ["Mark at his desk", "Mark on the laptop", "Nina again", "Plan the launch"]
    for device in (ada, mark, mark_laptop, nina):
        assert titles(device, launch) == everything


def epochs_noted(device, resource, kind="project"):
    return [line.split(" ")[1:3] for line in ledger_lines(device, resource, kind)]


def test_a_key_opened_through_a_key_no_grant_vouches_for_is_not_noted_and_every_write_under_it_warns(
        sim, people, launch, tmp_path):
    ada, dora = people[EMAIL], people[NINA]
    grant = share(sim, ada, launch, NINA)
    # The hall has a key of its own, wrapped under the project's.
    [hall] = sim.add_tasks(EMAIL, [{"projectId": launch, "content": {"title": "Book the hall"}}])
    service = sim.turn_hostile("servedEpochKey", NINA, resourceId=launch, epoch=0)
    withhold_material(sim, grant)
    # ... and a key of the service's own in place of the hall's, wrapped under the key it serves.
    sim.turn_hostile("replacedWrap", NINA, resourceId=hall["resourceId"], parentResourceId=launch,
                     parentKeyBase64=service["keyBase64"])
    warning = WITHHELD.format(grant=grant["id"], resource=f"project {launch}", ledger=dora.file(LEDGER))
    for read in (("task", "get", hall["id"]), ("task", "list", "--project", launch)):  # alone and batched
        got = dora.run("--json", *read)
        assert (got.returncode, got.stderr.splitlines()) == (7, [warning]), read  # the service's key opens nothing
        assert epochs_noted(dora, hall["resourceId"], "task") == epochs_noted(dora, launch) == [], read
    # Dora's own task: a key made here, which reaches the project through the service's key alone.
    added = dora.run("--json", "task", "add", "--project", launch, input="Dora's plan\n")
    assert (added.returncode, added.stderr) == (0, f"{warning}\n"), added.stderr
    mine = json.loads(added.stdout)["id"]
    plan = tmp_path / "plan.txt"
    plan.write_text("the hall's floor plan\n")
    for args, text in [
        (("task", "comment", "add", mine), "Under whose key?\n"),
        (("task", "attach", "add", mine, "--file", str(plan)), None),
        (("task", "set", mine), "Dora's plan, checked\n"),
        (("task", "add", "--project", launch, "--parent", mine), "A step of the plan\n"),
        (("task", "comment", "add", hall["id"]), "Under whose key?\n"),
        (("task", "attach", "add", hall["id"], "--file", str(plan)), None),
    ]:
        wrote = dora.run(*args, input=text)
        assert (wrote.returncode, wrote.stderr) == (0, f"{warning}\n{APPLIED}"), (args, wrote.stderr)
    assert epochs_noted(dora, hall["resourceId"], "task") == epochs_noted(dora, launch) == []

    # The honest service: the hall's key is the owner's, noted as the owner notes it, and what Dora writes
    # under it the owner reads; what went under the service's key stays the service's.
    sim.end_hostile()
    sim.clear_faults()
    assert shown(dora, hall["id"])["title"] == shown(ada, hall["id"])["title"] == "Book the hall"
    assert epochs_noted(dora, hall["resourceId"], "task") == epochs_noted(ada, hall["resourceId"], "task") != []
    dora.applied("task", "comment", "add", hall["id"], input="Seen\n")
    assert comments(ada, hall["id"]) == [None, "Seen"]


def test_a_member_whose_grant_is_gone_is_told_the_share_may_have_been_revoked_and_a_share_made_again_reads(
        sim, people, launch):
    ada, nina = people[EMAIL], people[NINA]
    grants = {email: share(sim, ada, launch, email) for email in (MARK, NINA)}
    [hall] = sim.add_tasks(EMAIL, [{"projectId": launch, "content": {"title": "Book the hall"}}])
    share_task(sim, ada, hall["id"], NINA)  # she keeps the hall through a grant of its own
    assert titles(nina, launch) == ["Book the hall", "Plan the launch"]
    ada.applied("--yes", "share", "revoke", grants[MARK]["id"])  # epoch 1, sealed to Nina too
    ada.applied("--yes", "share", "revoke", grants[NINA]["id"])  # epoch 2

    def revoked_warning(keys):
        return (f"korvella: warning: the service lists no accepted grant of project {launch} for this account, though "
                "this device held one before: the share may have been revoked. Only a grant's sealed material vouches "
                f"for its key: {keys} used for this command but not noted in {nina.file(LEDGER)}, and held to a grant "
                "if one is listed again")

    got = nina.run("--json", "task", "get", hall["id"])
    assert (got.returncode, json.loads(got.stdout)["title"]) == (0, "Book the hall"), got.stderr
    # The ledger's line of epoch 0 says she held a grant.
    assert got.stderr.splitlines() == [revoked_warning("the key it gives for epoch 1 is")], got.stderr
    assert [epoch for epoch, _ in epochs_noted(nina, launch)] == ["0"]
    # Without it, the owner key pinned for her grant says so.
    without_lines(nina.file(LEDGER), f"project:{launch} ")
    got = nina.run("--json", "task", "get", hall["id"])
    assert got.stderr.splitlines() == [revoked_warning("the keys it gives for epochs 0, 1 are")], got.stderr
    assert epochs_noted(nina, launch) == []

    # Shared again: the new grant vouches for every epoch, and nothing warns.
    share(sim, ada, launch, NINA)
    listed = nina.run("--json", "task", "list", "--project", launch)
    assert (listed.returncode, listed.stderr) == (0, "")
    assert sorted(row["title"] for row in json.loads(listed.stdout)) == ["Book the hall", "Plan the launch"]
    assert [epoch for epoch, _ in epochs_noted(nina, launch)] == ["0", "1", "2"]
