"""One sharing identity per account, through logins on two machines of one account (a
configuration folder each) and the shares another person makes to it: logins that provision at
once end with the identity the key material holds published, whatever order their writes land
in; a later login puts right a key this machine published that lost such a race, and refuses any
other; an identity this machine saw is never replaced when the service stops serving it; a
publication whose answer is lost says the key may have been published; a share that made the
identity and then stopped says what it sent of it. A second machine's login and an identity
rotation made on another machine go through untouched."""
import json

import pytest

from auth_support import kv  # noqa: F401
from identity_support import ada, mark  # noqa: F401
from identity_support import (ADA, KEYS, MARK, MATERIAL, Machine, held_as, noted_as, reads_what_mark_shares,
                              stored_identity, withheld)
from share_support import PASSWORD, accept
from task_cli_support import writes
from trust_support import fingerprint

MISMATCH = ("korvella: refused: the current published sharing key does not match this device's signing key; "
            "unlock on the device that completed the rotation\n")
MAY_NOT = ("korvella: this account's sharing key may not have been published (", "); if not, others cannot share "
           "with it until a later login or share publishes it\n")


def finished(process):
    out, err = process.communicate(timeout=120)
    assert process.returncode == 0, err
    return err


def test_first_logins_whose_writes_cross_end_with_the_stored_identity_published(sim, kv, tmp_path, ada, mark):
    desk, laptop = Machine(kv, tmp_path, "desk"), Machine(kv, tmp_path, "laptop")
    sim.add_fault(MATERIAL, method="PUT", hold="race", times=2)
    sim.add_fault(KEYS, method="PUT", hold="race", times=2)
    at_desk = desk.start_login()
    [desk_material] = held_as(sim, [MATERIAL])
    at_laptop = laptop.start_login()
    held_as(sim, [MATERIAL, MATERIAL])
    # The writes land as: key material (desk), key material (laptop), publish (laptop), publish (desk).
    sim.release(desk_material["seq"])
    laptop_material, _ = held_as(sim, [MATERIAL, KEYS])
    sim.release(laptop_material["seq"])
    desk_publish, laptop_publish = held_as(sim, [KEYS, KEYS])
    sim.release(laptop_publish["seq"])
    assert finished(at_laptop) == ""
    sim.release(desk_publish["seq"])
    assert finished(at_desk) == ""

    kept, published = stored_identity(sim, ada)
    assert published == kept
    # The desk read back the laptop's identity and published it.
    assert [w for w in writes(sim.requests()) if w == ("PUT", KEYS)] == [("PUT", KEYS)] * 3
    reads_what_mark_shares(sim, mark, (desk, laptop), "Both machines read it")


def test_a_key_this_machine_published_that_lost_the_race_is_put_right_by_its_next_login(
        sim, kv, tmp_path, ada, mark):
    desk, laptop = Machine(kv, tmp_path, "desk"), Machine(kv, tmp_path, "laptop")
    sim.add_fault(MATERIAL, method="PUT", hold="race", times=2)
    # The desk's publication lands last, and its answer is lost: the desk cannot check it.
    sim.add_fault(KEYS, method="PUT", hold="race", lostAnswer=True)
    sim.add_fault(KEYS, method="PUT", hold="race")
    at_desk = desk.start_login()
    [desk_material] = held_as(sim, [MATERIAL])
    at_laptop = laptop.start_login()
    held_as(sim, [MATERIAL, MATERIAL])
    sim.release(desk_material["seq"])
    laptop_material, _ = held_as(sim, [MATERIAL, KEYS])
    sim.release(laptop_material["seq"])
    desk_publish, laptop_publish = held_as(sim, [KEYS, KEYS])
    sim.release(laptop_publish["seq"])
    assert finished(at_laptop) == ""
    sim.release(desk_publish["seq"])
    said = finished(at_desk)
    assert said.startswith(MAY_NOT[0]) and said.endswith(MAY_NOT[1]), said
    kept, published = stored_identity(sim, ada)
    assert published != kept

    # The laptop never published the desk's key: another device's, refused, nothing written.
    sim.clear_requests()
    assert laptop.login() == MISMATCH
    assert writes(sim.requests()) == [("POST", "/api/auth/login")]
    # The desk published it itself: it publishes the identity the key material holds.
    sim.clear_requests()
    assert desk.login() == ""
    assert writes(sim.requests()) == [("POST", "/api/auth/login"), ("PUT", KEYS)]
    assert stored_identity(sim, ada) == (kept, kept)
    reads_what_mark_shares(sim, mark, (desk, laptop), "Put right")


def test_two_first_logins_at_once_and_a_second_machine_later_share_one_identity(sim, kv, tmp_path, ada, mark):
    desk, laptop = Machine(kv, tmp_path, "desk"), Machine(kv, tmp_path, "laptop")
    both = [desk.start_login(), laptop.start_login()]
    assert [finished(p) for p in both] == ["", ""]
    kept, published = stored_identity(sim, ada)
    assert published == kept

    # A machine that logs in later takes the identity as it stands and writes nothing.
    tablet = Machine(kv, tmp_path, "tablet")
    sim.clear_requests()
    assert tablet.login() == ""
    assert writes(sim.requests()) == [("POST", "/api/auth/login")]
    reads_what_mark_shares(sim, mark, (desk, laptop, tablet), "One identity")


def test_an_identity_rotated_on_another_machine_is_taken(sim, kv, tmp_path, ada, mark):
    desk = Machine(kv, tmp_path, "desk")
    assert desk.login() == ""
    sim.publish_new_identity(ADA)
    sim.clear_requests()
    assert desk.login() == ""
    assert writes(sim.requests()) == [("POST", "/api/auth/login")]
    reads_what_mark_shares(sim, mark, (desk,), "After the rotation")
    # The desk signs with the new identity, and the service's hiding of it names that one.
    [task] = sim.add_tasks(ADA, tasks=[{"content": {"title": "Signed anew"}}])
    r = desk.korvella("share", "task", task["id"], MARK)
    assert r.returncode == 0, r.stderr
    rotated = sim.account(ADA)["publicKey"]["x25519PublicKey"]
    sim.turn_hostile("hiddenIdentity", ADA)
    assert fingerprint(rotated) in desk.login()


def test_an_identity_the_service_stops_serving_is_not_replaced(sim, kv, tmp_path, ada):
    sim.create_account(MARK, PASSWORD, sharingIdentity=True)
    desk = Machine(kv, tmp_path, "desk")
    assert desk.login() == ""
    before = sim.account(ADA)
    [task] = sim.add_tasks(ADA, tasks=[{"content": {"title": "Not for a new key"}}])
    sim.turn_hostile("hiddenIdentity", ADA)
    line = "korvella: " + withheld(before["publicKey"]["x25519PublicKey"], desk.note_path(), (7, 8),
                                   noted_as(before["userId"], sim.url)) + "\n"
    sim.clear_requests()
    assert desk.login() == line
    shared = desk.korvella("share", "task", task["id"], MARK)
    assert (shared.returncode, shared.stdout, shared.stderr) == (1, "", line)
    served = desk.serve_once()
    assert served.returncode == 0, served.stderr
    assert served.stderr.splitlines()[1:] == [line[:-1], "korvella-mcp: vault unlocked; serving MCP over stdio "
                                                         "(read + write)."]
    assert [w for w in writes(sim.requests()) if w[1] in (MATERIAL, KEYS)] == []
    after = sim.account(ADA)
    assert (after["keyMaterial"], after["publicKeys"]) == (before["keyMaterial"], before["publicKeys"])


def test_a_failed_store_of_a_new_identity_leaves_nothing_that_stops_the_next_login(sim, kv, tmp_path, ada, mark):
    desk = Machine(kv, tmp_path, "desk")
    sim.add_fault(MATERIAL, method="PUT", status=500, body="store down")
    assert desk.login() == ("korvella: could not publish this account's sharing key (api error 500: store down); "
                            "others cannot share with it until a later login or share publishes it\n")
    assert sim.account(ADA)["keyMaterial"]["wrappedX25519Sk"] is None
    assert desk.login() == ""
    kept, published = stored_identity(sim, ada)
    assert published == kept
    reads_what_mark_shares(sim, mark, (desk,), "Made on the second try")


@pytest.mark.parametrize("fault", [
    {"lostAnswer": True},       # published, and the connection closed before the answer
    {"cut": 5},                 # published, and half an answer
    {"status": 200, "body": "{\"id\":"},  # an answer that does not decode
], ids=["lost", "cut", "undecodable"])
def test_a_publication_without_an_answer_that_reads_may_have_been_made(sim, kv, tmp_path, ada, fault):
    desk = Machine(kv, tmp_path, "desk")
    sim.add_fault(KEYS, method="PUT", **fault)
    said = desk.login()
    assert said.startswith(MAY_NOT[0]) and said.endswith(MAY_NOT[1]), said
    # Published or not, the next login leaves the stored identity published.
    assert desk.login() == ""
    kept, published = stored_identity(sim, ada)
    assert published == kept


# (the request that fails once, what the share had sent of the new identity by then)
SHARE_STOPS = [
    ("GET", "/api/sharing/grants", "storing and publishing a new sharing identity of this account"),
    ("PUT", KEYS, "storing a new sharing identity of this account and sending it to be published"),
]


@pytest.mark.parametrize("method, path, sent", SHARE_STOPS, ids=["a later read", "the publication"])
def test_a_share_that_made_the_identity_and_stopped_says_what_it_sent_and_the_re_run_finishes(
        sim, kv, tmp_path, ada, mark, method, path, sent):
    desk = Machine(kv, tmp_path, "desk")
    sim.add_fault(MATERIAL, method="PUT", status=500, body="store down")
    desk.login()  # no identity came of it: the share makes one
    [task] = sim.add_tasks(ADA, tasks=[{"content": {"title": "Made on the way"}}])
    sim.add_fault(path, method=method, status=500, body="down")
    r = desk.korvella("share", "task", task["id"], MARK)
    assert (r.returncode, r.stdout, r.stderr) == (1, "", (
        f"korvella: refused: the share of task {task['id']} stopped at a failed request after {sent} (api error "
        "500: down); nothing else was written, and running the same command again is safe\n"))
    assert sim.task(task["id"])["sealedUnder"] == {"key": "account", "account": ADA}
    r = desk.korvella("share", "task", task["id"], MARK)
    assert r.returncode == 0, r.stderr
    accept(sim, json.loads(r.stdout))
    assert json.loads(mark.run("--json", "task", "get", task["id"]).stdout)["title"] == "Made on the way"
    kept, published = stored_identity(sim, ada)
    assert published == kept
