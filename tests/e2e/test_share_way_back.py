"""A refusal that a line of a trust file decides names that line, what to check first and what
removing it does, on a write and, once, on a read that shows the resource as unreadable; the user
who checks and removes the line goes on with the honest journey. A refusal names every ledger
line that refuses the keys its read met, so that removing them is enough for the same command."""
import json
import os

import pytest

from auth_support import kv  # noqa: F401
from trust_support import (EMAIL, MARK, NINA, RESOURCE_LABEL, ask_for, fingerprint, launch,  # noqa: F401
                           ledger_way_back, people, pin_way_back, share, titles, without_lines)

LEDGER = "advanced-key-epochs"


def key_fp(key_b64):
    return fingerprint(key_b64, RESOURCE_LABEL)


def an_earlier_build_noted_a_key_of_the_services(sim, people, launch):
    """Nina's machine, on a build that noted the key the service gave while it withheld the grant."""
    share(sim, people[EMAIL], launch, NINA)
    nina = people[NINA]
    nina.run("auth", "status")  # logged in, nothing read
    with open(nina.file(LEDGER), "w", encoding="utf-8") as f:
        f.write(f"project:{launch} 0 {':'.join(f'{b:02x}' for b in os.urandom(16))} seen\n")
    return nina, 0


def an_epoch_above_every_noted_one_met_before_the_real_advance(sim, people, launch):
    """Mark's machine took the service's key of an epoch the owner had not reached yet (an epoch
    above every one noted is taken as served); then the owner advances to it."""
    ada, mark = people[EMAIL], people[MARK]
    grants = {email: share(sim, ada, launch, email) for email in (MARK, NINA)}
    assert titles(mark, launch) == ["Plan the launch"]
    sim.turn_hostile("servedEpochKey", MARK, resourceId=launch, epoch=1)
    mark.run("--json", "task", "list", "--project", launch).check_returncode()
    sim.end_hostile()
    ada.applied("--yes", "share", "revoke", grants[NINA]["id"])
    return mark, 1


@pytest.mark.parametrize("setup", [an_earlier_build_noted_a_key_of_the_services,
                                   an_epoch_above_every_noted_one_met_before_the_real_advance],
                         ids=lambda setup: setup.__name__)
def test_a_ledger_line_that_refuses_the_honest_key_names_its_way_back_and_following_it_works(sim, people, launch,
                                                                                            setup):
    device, epoch = setup(sim, people, launch)
    [noted] = [line for line in device.read(LEDGER).splitlines() if line.startswith(f"project:{launch} {epoch} ")]
    text = (f"the key the service gives for epoch {epoch} of project {launch} is not the one this device opened at "
            f"that epoch (fingerprint {noted.split(' ')[2]}, given {key_fp(sim.project(launch)['keys'][str(epoch)])}); "
            "refusing it: an epoch's key never changes. "
            + ledger_way_back(device.file(LEDGER), f"project {launch}", epoch))
    # The read shows the project as unreadable and says why, once.
    listed = device.run("--json", "task", "list", "--project", launch)
    assert (listed.returncode, listed.stderr) == (7, f"korvella: refused: {text}\n")
    assert [row["title"] for row in json.loads(listed.stdout)] == [None]
    assert device.refused("task", "add", "--project", launch, input="Written now\n") == text
    assert noted in device.read(LEDGER)  # nothing is removed by itself

    # The owner's own line for that epoch holds the key the service gives: this line goes.
    real = key_fp(sim.project(launch)["keys"][str(epoch)])
    assert f"project:{launch} {epoch} {real} made" in people[EMAIL].read(LEDGER).splitlines()
    without_lines(device.file(LEDGER), f"project:{launch} {epoch} ")
    device.applied("task", "add", "--project", launch, input="Written after\n")
    assert titles(device, launch) == titles(people[EMAIL], launch) == ["Plan the launch", "Written after"]


# What an earlier build wrote while the service tried a key of its own at every read: it noted each
# one, several at an epoch (three listings, two reads each).
EARLIER_BUILDS_HEADER = (
    "# The key epochs of each shared resource this device made or opened: <task|project>:<id>, the\n"
    "# epoch, a fingerprint of its key, and \"made\" (a share or an advance made here) or \"seen\". A key\n"
    "# the service later serves under another epoch, or another key at an epoch made here, is refused.\n"
    "# Lines of an id, an epoch and a fingerprint alone are advances noted by earlier versions.\n")


@pytest.mark.parametrize("epochs", [[0] * 6, [0, 1] * 3], ids=["six lines at epoch 0", "three at epochs 0 and 1"])
def test_an_earlier_builds_lines_are_named_in_one_refusal_and_removing_them_is_enough_for_the_same_command(
        sim, people, launch, epochs):
    ada, mark = people[EMAIL], people[MARK]
    grants = {email: share(sim, ada, launch, email) for email in (MARK, NINA)}
    if 1 in epochs:
        ada.applied("--yes", "share", "revoke", grants[NINA]["id"])
    mark.run("auth", "status")  # logged in, nothing read
    lines = [f"project:{launch} {epoch} {':'.join(f'{b:02x}' for b in os.urandom(16))} seen" for epoch in epochs]
    with open(mark.file(LEDGER), "w", encoding="utf-8") as f:
        f.write(EARLIER_BUILDS_HEADER + "".join(line + "\n" for line in lines))
    keys = sim.project(launch)["keys"]
    first = {}
    for line in lines:
        first.setdefault(line.split(" ")[1], line)
    head = (f"the key the service gives for epoch 0 of project {launch} is not the one this device opened at that "
            f"epoch (fingerprint {first['0'].split(' ')[2]}, given {key_fp(keys['0'])})")
    if "1" in first:
        head += (f", nor is the one for epoch 1 (fingerprint {first['1'].split(' ')[2]}, opened here, given "
                 f"{key_fp(keys['1'])}); refusing them")
    else:
        head += "; refusing it"
    numbers = [str(n) for n in range(5, 5 + len(lines))]
    text = (f"{head}: an epoch's key never changes. Lines {', '.join(numbers[:-1])} and {numbers[-1]} of "
            f"{mark.file(LEDGER)} hold them: " + ", ".join(f'"{line}"' for line in lines[:-1]) + f' and "{lines[-1]}". '
            f"First ask the owner whether project {launch} was re-keyed, and compare the fingerprint on each of "
            f"those lines with the one on the owner's own line for project {launch} at its epoch in their "
            "advanced-key-epochs: if theirs is another, or they have none, remove those lines, and the next "
            "command takes the service's key as on first sight. Nothing is removed by itself")
    listed = mark.run("--json", "task", "list", "--project", launch)
    assert (listed.returncode, listed.stderr) == (7, f"korvella: refused: {text}\n")

    # Every line it names goes: the same listing reads, and the ledger holds the service's keys.
    without_lines(mark.file(LEDGER), *lines)
    assert titles(mark, launch) == ["Plan the launch"]
    assert sorted(line.split(" ")[1:3] for line in mark.read(LEDGER).splitlines()
                  if line.startswith(f"project:{launch} ")) == sorted([epoch, key_fp(keys[epoch])] for epoch in first)

    # A listing reads the project twice: served another key of the service's each time, it refuses
    # once, in the same words.
    sim.turn_hostile("freshEpochKeys", MARK, resourceId=launch)
    listed = mark.run("--json", "task", "list", "--project", launch)
    assert listed.returncode == 7
    [refusal] = listed.stderr.splitlines()
    assert refusal.startswith(f"korvella: refused: the key the service gives for epoch 0 of project {launch} is "
                              "not the one this device opened at that epoch"), refusal


def test_a_pin_that_refuses_a_new_key_names_both_lines_and_following_it_seals_to_the_new_key(sim, people):
    ada, mark = people[EMAIL], people[MARK]
    first, second = sim.add_tasks(EMAIL, tasks=[{"content": {"title": "First"}}, {"content": {"title": "Second"}}])
    ada.applied("share", "task", first["id"], MARK)  # pins Mark's address and account
    old = sim.account(MARK)["publicKey"]["x25519PublicKey"]
    sim.publish_new_identity(MARK)  # Mark really made a new identity on another device
    new = sim.account(MARK)["publicKey"]["x25519PublicKey"]
    pins = ada.file("pinned-peer-keys")
    mark_id = sim.account(MARK)["userId"]
    assert ada.refused("share", "task", second["id"], MARK) == (
        f"the sealing key the service gives for {MARK} (account {mark_id}) is not the one this device pinned for "
        f"that account: pinned {fingerprint(old)}, given {fingerprint(new)}; refusing to use it. "
        + pin_way_back(pins, (f"{mark_id} ", f"email:{MARK} "), ask_for(MARK, "their sealing key", fingerprint(new))))

    # Mark's own results show the new key: both lines go, and the next share takes it as on first sight.
    without_lines(pins, f"{mark_id} ", f"email:{MARK} ")
    shared = ada.applied("share", "task", second["id"], MARK)
    assert (shared["recipientKeyFingerprint"], shared["recipientFirstSeen"]) == (fingerprint(new), True)
    sim.control("PUT", f"/grants/{shared['id']}/status", {"status": "accepted"})
    got = mark.run("--json", "task", "get", second["id"])
    assert (got.returncode, json.loads(got.stdout)["title"]) == (0, "Second"), got.stderr
