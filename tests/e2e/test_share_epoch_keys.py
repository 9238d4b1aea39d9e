"""An epoch's key never changes. A member's epoch key that the service chose, at the epoch of the
member's grant or at one this machine opened, is refused before anything is sealed under it; a
service that tries fresh keys on every listing leaves one line per epoch in the key ledger, and
a ledger an earlier build wrote with several keys at one epoch keeps the first and names the rest
once; an owner's ring with an epoch hidden is refused after an upgrade and on a second machine.
The honest journeys through advances, role changes and an organization's key rotation go on, on
every machine of each person."""
import json
import os
import subprocess

import pytest

from auth_support import kv  # noqa: F401
from trust_support import (EMAIL, EVE, MARK, NINA, RESOURCE_LABEL, fingerprint, launch,  # noqa: F401
                           ledger_way_back, people, sent_nothing, share, titles)

LEDGER = "advanced-key-epochs"
HIDDEN = ("refusing them: with an epoch hidden, the newest may be an older key served as a new one")


def key_fp(key_b64):
    """The fingerprint the key ledger notes for a resource key."""
    return fingerprint(key_b64, RESOURCE_LABEL)


def ledger_text(device):
    path = device.file(LEDGER)
    return device.read(LEDGER) if os.path.exists(path) else ""


def lines_of(device, resource):
    """The key ledger's lines of one resource, in file order."""
    names = (f"project:{resource}", f"task:{resource}", resource)
    return [line for line in ledger_text(device).splitlines() if line.split(" ")[0] in names]


def revoke(device, grant):
    return device.applied("--yes", "share", "revoke", grant["id"])


# -- a member's epoch key of the service's own ------------------------------------------------------

def at_the_grants_epoch(sim, people, launch):
    """Mark's machine has noted nothing of the project: his grant's epoch, 0, is its grant's word."""
    share(sim, people[EMAIL], launch, MARK)
    return 0, "the one the owner's grant carries", ""


def at_an_epoch_opened_here(sim, people, launch):
    """Nina is revoked: epoch 1's key is sealed to Mark, who opens it."""
    ada = people[EMAIL]
    grants = {email: share(sim, ada, launch, email) for email in (MARK, NINA)}
    revoke(ada, grants[NINA])
    assert titles(people[MARK], launch) == ["Plan the launch"]
    return 1, "the one this device opened at that epoch", (
        ": an epoch's key never changes. " + ledger_way_back(people[MARK].file(LEDGER), f"project {launch}", 1))


@pytest.mark.parametrize("setup", [at_the_grants_epoch, at_an_epoch_opened_here], ids=lambda s: s.__name__)
def test_a_members_epoch_key_that_the_service_chose_is_refused_before_anything_is_sealed(sim, people, launch, setup):
    mark = people[MARK]
    epoch, whose, why = setup(sim, people, launch)
    real = sim.project(launch)["keys"][str(epoch)]
    service = sim.turn_hostile("servedEpochKey", MARK, resourceId=launch, epoch=epoch)
    sim.clear_requests()
    assert mark.refused("task", "add", "--project", launch, input="Written now\n") == (
        f"the key the service gives for epoch {epoch} of project {launch} is not {whose} (fingerprint "
        f"{key_fp(real)}, given {key_fp(service['keyBase64'])}); refusing it{why}")
    sent_nothing(sim)
    # A read shows only that the project does not open, and keeps nothing of the service's key.
    assert titles(mark, launch, code=7) == ["<unreadable>"]
    assert key_fp(service["keyBase64"]) not in ledger_text(mark)
    sim.end_hostile()
    mark.applied("task", "add", "--project", launch, input="Honest again\n")
    assert titles(mark, launch) == ["Honest again", "Plan the launch"]


# -- the key ledger: one line per epoch -----------------------------------------------------------

def test_fresh_keys_on_every_listing_leave_one_line_per_epoch_and_an_earlier_builds_extra_keys_go(sim, people,
                                                                                                  launch):
    ada, mark = people[EMAIL], people[MARK]
    grants = {email: share(sim, ada, launch, email) for email in (MARK, NINA)}
    revoke(ada, grants[NINA])
    assert titles(mark, launch) == ["Plan the launch"]
    noted = lines_of(mark, launch)
    assert [line.split(" ")[1] for line in noted] == ["0", "1"]
    sim.turn_hostile("freshEpochKeys", MARK, resourceId=launch)
    for _ in range(5):
        assert titles(mark, launch, code=7) == ["<unreadable>"]
    assert lines_of(mark, launch) == noted
    sim.end_hostile()

    # An earlier build noted every fresh key, several at one epoch: the first line of each epoch is its key.
    extra = [f"project:{launch} {epoch} {':'.join(f'{b:02x}' for b in os.urandom(16))} seen" for epoch in (0, 1, 0)]
    with open(mark.file(LEDGER), "a", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in extra))
    before = mark.read(LEDGER).splitlines()
    listed = mark.run("--json", "task", "list", "--project", launch)
    assert (listed.returncode, listed.stderr) == (0, "")  # nothing new: nothing written, nothing said
    number = {line: i + 1 for i, line in reversed(list(enumerate(before)))}
    first = {line.split(" ")[1]: number[line] for line in noted}
    said = [f"korvella: dropped line {number[line]} of {mark.file(LEDGER)} (project:{launch} epoch {line.split(' ')[1]}, "
            f"fingerprint {line.split(' ')[2]}): line {first[line.split(' ')[1]]} holds that epoch's key already, and an "
            "epoch has one key" for line in extra]
    # The next write drops them and says so, once.
    added = mark.run("task", "add", "--project", launch, input="Written after\n")
    assert (added.returncode, added.stderr.splitlines()) == (0, said + ["applied."]), added.stderr
    assert lines_of(mark, launch) == noted
    mark.applied("task", "add", "--project", launch, input="And again\n")


# -- an owner's ring with hidden epochs -----------------------------------------------------------

def project_after_an_upgrade(sim, people, launch):
    """The previous build noted the one epoch it advanced to, and nothing else."""
    ada = people[EMAIL]
    revoke(ada, share(sim, ada, launch, MARK))
    with open(ada.file(LEDGER), "w", encoding="utf-8") as f:
        f.write(f"{launch} 1 {key_fp(sim.project(launch)['keys']['1'])}\n")
    return ada, launch, ("task", "add", "--project", launch), "2", "0", (
        "yet a project's owner keeps its key at every epoch from 0 to the newest"), ""


def project_on_a_second_machine(sim, people, launch):
    ada = people[EMAIL]
    revoke(ada, share(sim, ada, launch, MARK))
    return people.second(EMAIL), launch, ("task", "add", "--project", launch), "2", "0", (
        "yet a project's owner keeps its key at every epoch from 0 to the newest"), ""


def task_after_an_upgrade(sim, people, launch):
    """A task shared twice and revoked twice, at epoch 2; its ring may start above 0 but may not
    lose the epoch the previous build noted."""
    ada = people[EMAIL]
    [task] = sim.add_tasks(EMAIL, tasks=[{"content": {"title": "Solo"}}])
    grants = [ada.applied("share", "task", task["id"], email) for email in (MARK, NINA)]
    for grant in grants:
        revoke(ada, grant)
    [newest] = [line for line in lines_of(ada, task["id"]) if line.split(" ")[1] == "2"]
    with open(ada.file(LEDGER), "w", encoding="utf-8") as f:
        f.write(f"{task['id']} 2 {newest.split(' ')[2]}\n")
    return ada, task["id"], ("share", "task", task["id"], EVE), "3", "2", "which this device made", (
        ". " + ledger_way_back(ada.file(LEDGER), f"task {task['id']}", 2))


@pytest.mark.parametrize("setup", [project_after_an_upgrade, project_on_a_second_machine, task_after_an_upgrade],
                         ids=lambda s: s.__name__)
def test_an_owners_ring_with_the_old_key_as_a_new_epoch_and_the_others_hidden_is_refused(sim, people, launch, setup):
    device, resource, command, held, missing, why, way_back = setup(sim, people, launch)
    kept = ledger_text(device)
    kind = "project" if resource == launch else "task"
    # The revoked member's key of epoch 0 served as the newest epoch, every epoch before it hidden.
    sim.turn_hostile("inventedEpoch", EMAIL, resourceId=resource, fromEpoch=0, hidden=list(range(int(held))))
    sim.clear_requests()
    assert device.refused(*command, input="After the revocation\n") == (
        f"the owner's keys the service gives for {kind} {resource} hold epochs {held} but not epoch {missing}, "
        f"{why}; {HIDDEN}{way_back}")
    sent_nothing(sim)
    if kind == "project":
        listed = device.run("--json", "project", "list")
        assert listed.returncode == 7, listed.stderr
        assert {row["id"]: row["name"] for row in json.loads(listed.stdout)}[launch] is None
    # The honest ring is taken, and the earlier build's line stands as it was written.
    sim.end_hostile()
    device.run(*command, input="After the revocation\n").check_returncode()
    assert kept.splitlines() == [line for line in ledger_text(device).splitlines() if line in kept.splitlines()]


# -- honest journeys ------------------------------------------------------------------------------

def test_owner_and_members_go_on_through_advances_and_a_role_change_on_every_machine(sim, people, launch):
    ada, ada_laptop = people[EMAIL], people.second(EMAIL)
    mark, mark_laptop = people[MARK], people.second(MARK)
    grants = {email: share(sim, ada, launch, email) for email in (MARK, NINA, EVE)}
    mark.applied("task", "add", "--project", launch, input="Mark at epoch 0\n")
    [loose, solo] = sim.add_tasks(EMAIL, tasks=[{"content": {"title": "Loose"}}, {"content": {"title": "Solo"}}])
    # A task ring and a project ring after three revocations each.
    for grant in [ada.applied("share", "task", solo["id"], email) for email in (MARK, NINA, EVE)]:
        revoke(ada, grant)
    revoke(ada, grants[NINA])
    revoke(ada, grants[EVE])
    ada.applied("task", "add", "--project", launch, input="Ada at epoch 2\n")
    # The owner's second machine, which noted nothing, lists, moves a task in and shares the task at epoch 3.
    assert titles(ada_laptop, launch) == ["Ada at epoch 2", "Mark at epoch 0", "Plan the launch"]
    ada_laptop.applied("task", "set", loose["id"], "--project", launch)
    assert ada_laptop.applied("share", "task", solo["id"], NINA)["keyEpoch"] == 3
    # The role signed again at epoch 2 carries no key: Mark's grant still vouches for epoch 0 alone.
    ada.applied("share", "role", grants[MARK]["id"], "editor")
    for device, title in ((mark_laptop, "Mark on the laptop"), (mark, "Mark at his desk")):
        device.applied("task", "add", "--project", launch, input=title + "\n")
    everything = ["Ada at epoch 2", "Loose", "Mark at epoch 0", "Mark at his desk", "Mark on the laptop",
                  "Plan the launch"]
    for device in (ada, ada_laptop, mark, mark_laptop):
        assert titles(device, launch) == everything
    # One line per epoch on every machine.
    for device in (ada, ada_laptop, mark, mark_laptop):
        epochs = [line.split(" ")[1] for line in lines_of(device, launch)]
        assert sorted(epochs) == sorted(set(epochs)), epochs


def test_an_organization_project_goes_on_after_the_organization_rotates_its_key(sim, people):
    ada, ada_laptop, mark = people[EMAIL], people.second(EMAIL), people[MARK]
    org_id = sim.create_org(EMAIL, name="Acme", members=[MARK])["record"]["id"]
    project = sim.create_org_project(org_id, name="One", shared=True,
                                     members=[{"email": MARK, "role": "editor"}])["record"]["id"]
    ada.applied("task", "add", "--project", project, input="Before\n")
    rotated = ada.run("--yes", "org", "rotate-key", org_id)
    assert rotated.returncode == 0, rotated.stderr
    ada.applied("task", "add", "--project", project, input="After\n")
    mark.applied("task", "add", "--project", project, input="Mark after\n")
    for device in (ada, ada_laptop, mark):
        assert titles(device, project) == ["After", "Before", "Mark after"]


def test_parallel_adds_and_listings_of_one_machine_keep_every_key_and_never_meet_half_a_line(sim, people, launch,
                                                                                            tmp_path):
    """New keys are added at the end of the ledger while other commands of the same machine read
    it: every listing reads, and every add's key is there afterwards."""
    ada = people[EMAIL]
    share(sim, ada, launch, MARK)
    assert titles(ada, launch) == ["Plan the launch"]
    korvella = os.environ.get("KORVELLA_BIN", "korvella")
    # Each add waits only a moment for its title, so every one has it whole from its start, not
    # once the adds before it have ended.
    titles_in = []
    for i in range(6):
        (tmp_path / f"title-{i}").write_text(f"Added {i}\n")
        titles_in.append(open(tmp_path / f"title-{i}"))
    adds = [subprocess.Popen([korvella, "--json", "task", "add", "--project", launch], env=ada.env,
                             stdin=title, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            for title in titles_in]
    lists = [subprocess.Popen([korvella, "--json", "task", "list", "--project", launch], env=ada.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
             for _ in range(6)]
    added = []
    for process, title in zip(adds, titles_in):
        out, err = process.communicate(timeout=120)
        title.close()
        assert process.returncode == 0, err
        added.append(json.loads(out)["id"])
    for process in lists:
        out, err = process.communicate(timeout=120)
        assert (process.returncode, err) == (0, ""), err
    assert [task for task in added if not lines_of(ada, task)] == []
    assert sorted(titles(ada, launch)) == sorted(["Plan the launch"] + [f"Added {i}" for i in range(6)])
