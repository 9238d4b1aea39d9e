"""Ada's own sharing identity, kept under the user id her login names: an account deleted and
signed up again gets a new identity, on the machine that deleted it at once and, once its
user follows the refusal's text, on a machine that noted the old one; every spelling of the
service's address that reaches the account finds its note, so a service that hides the
identity has none made in its place (nor by naming another user id), until the line its
refusal names is removed; a note an earlier version wrote takes the user id at the next login
that finds its identity; and a login, a share or an MCP start that makes an identity the
service then answers as missing says what it did."""
import os

import pytest

from auth_support import kv  # noqa: F401
from identity_support import ada, mark  # noqa: F401
from identity_support import (ADA, KEYS, MARK, MATERIAL, Machine, answered_as_another, elsewhere, identity_writes,
                              named_lines, noted_as, reads_what_mark_shares, refuses_everywhere, stored_identity,
                              withheld)
from korvella_sim import crypto as bench
from share_support import PASSWORD
from trust_support import fingerprint


def user_of(sim):
    return sim.account(ADA)["userId"]


def identity_line(user, x25519, signing):
    return f"identity {ADA} user:{user} sealing:{x25519} signing:{signing}"


def earlier_line(address, x25519, signing):
    """The line beside the user id's that earlier versions read: the address in the user id's place."""
    return f"identity {ADA} {address} sealing:{x25519} signing:{signing}"


def test_an_account_deleted_and_made_again_here_gets_a_new_identity_at_once(sim, kv, tmp_path, ada, mark):
    desk = Machine(kv, tmp_path, "desk")
    assert desk.login() == ""
    deleted = desk.korvella("--yes", "account", "delete")
    assert deleted.returncode == 0, deleted.stderr
    assert desk.note_lines() == []

    dek = bench.unb64(sim.create_account(ADA, PASSWORD)["dek"])
    assert desk.login() == ""
    kept, published = stored_identity(sim, dek)
    assert published == kept
    assert desk.served_lines() == []
    account = sim.account(ADA)
    assert desk.note_lines()[0] == identity_line(account["userId"], kept, account["publicKey"]["ed25519PublicKey"])
    reads_what_mark_shares(sim, mark, (desk,), "Shared with the new account")


@pytest.mark.parametrize("way_out", ["purge", "remove the line"])
def test_an_account_made_again_elsewhere_is_refused_until_the_refusal_is_followed(sim, kv, tmp_path, ada, mark,
                                                                                   way_out):
    desk, laptop = Machine(kv, tmp_path, "desk"), Machine(kv, tmp_path, "laptop")
    assert desk.login() == ""
    before = sim.account(ADA)
    assert laptop.login() == ""
    assert laptop.korvella("--yes", "account", "delete").returncode == 0
    dek = bench.unb64(sim.create_account(ADA, PASSWORD)["dek"])
    [task] = sim.add_tasks(ADA, tasks=[{"content": {"title": "Mine again"}}])

    text = answered_as_another(before["publicKey"]["x25519PublicKey"], desk.note_path(), (7, 8),
                               noted_as(before["userId"], sim.url), user_of(sim))
    refuses_everywhere(sim, desk, text, task["id"])
    # Nobody can share with the account until it has an identity.
    refused = mark.run("share", "task", sim.add_tasks(MARK, tasks=[{"content": {"title": "T"}}])[0]["id"], ADA)
    assert refused.returncode == 1 and "no Korvella account with a published sharing key" in refused.stderr

    if way_out == "purge":
        purged = desk.korvella("auth", "logout", "--purge")
        assert (purged.returncode, purged.stderr) == (0, ""), purged.stderr
    else:
        desk.remove_note_lines(named_lines(text))
    assert desk.login() == ""
    kept, published = stored_identity(sim, dek)
    assert published == kept
    reads_what_mark_shares(sim, mark, (desk,), "Shared after following the text")
    shared = desk.korvella("share", "task", task["id"], MARK)
    assert shared.returncode == 0, shared.stderr


@pytest.mark.parametrize("case", [
    {"spelling": "localhost", "hostile": {}},
    {"spelling": "127.1 with a slash and capitals", "hostile": {}},
    {"spelling": "as noted", "hostile": {"freshAccount": True}},
], ids=lambda c: c["spelling"] + (" naming another user id" if c["hostile"] else ""))
def test_a_hidden_identity_is_refused_at_every_spelling_of_the_address(sim, kv, tmp_path, ada, mark, case):
    noted = Machine(kv, tmp_path, "desk")
    assert noted.login() == ""
    before = sim.account(ADA)
    [task] = sim.add_tasks(ADA, tasks=[{"content": {"title": "Not for a new key"}}])
    spelt = {"localhost": sim.url.replace("127.0.0.1", "localhost"),
             "127.1 with a slash and capitals": sim.url.replace("127.0.0.1", "127.1") + "/",
             "as noted": sim.url}[case["spelling"]]
    desk = Machine(kv, tmp_path, "desk", api_url=spelt, email="Ada@Korvella.example")
    service = sim.turn_hostile("hiddenIdentity", ADA, **case["hostile"])
    x25519 = before["publicKey"]["x25519PublicKey"]
    if case["hostile"]:
        text = answered_as_another(x25519, noted.note_path(), (7, 8), noted_as(before["userId"], sim.url),
                                   service["accountId"])
    else:
        text = withheld(x25519, noted.note_path(), (7, 8), noted_as(before["userId"], sim.url))
    refuses_everywhere(sim, desk, text, task["id"])
    after = sim.account(ADA)
    assert (after["keyMaterial"], after["publicKeys"]) == (before["keyMaterial"], before["publicKeys"])


def test_a_login_answer_naming_no_user_id_notes_the_one_the_published_key_names(sim, kv, tmp_path, ada, mark):
    """A service whose login answers the tokens alone: the account's own published key names its user
    id, and the note found by it holds at another spelling of the address."""
    sim.configure(loginUserId=False)
    noted = Machine(kv, tmp_path, "desk")
    assert noted.login() == ""
    account = sim.account(ADA)
    assert noted.note_lines()[0] == identity_line(account["userId"], account["publicKey"]["x25519PublicKey"],
                                                  account["publicKey"]["ed25519PublicKey"])
    [task] = sim.add_tasks(ADA, tasks=[{"content": {"title": "Not for a new key"}}])
    desk = Machine(kv, tmp_path, "desk", api_url=sim.url.replace("127.0.0.1", "localhost"))
    sim.turn_hostile("hiddenIdentity", ADA)
    # Knowing no user id of its own, the login cannot tell this spelling from another service: it stores nothing.
    text = withheld(account["publicKey"]["x25519PublicKey"], noted.note_path(), (7, 8),
                    noted_as(account["userId"], sim.url)) + elsewhere(sim.url, desk.env["KORVELLA_API_URL"])
    refuses_everywhere(sim, desk, text, task["id"], login_stores=False)


def test_removing_the_line_a_refusal_names_lets_the_next_login_make_an_identity(sim, kv, tmp_path, ada, mark):
    desk = Machine(kv, tmp_path, "desk")
    assert desk.login() == ""
    sim.turn_hostile("hiddenIdentity", ADA)
    refused = desk.login()
    desk.remove_note_lines(named_lines(refused))
    sim.clear_requests()
    said = desk.login()
    made, _ = stored_identity(sim, ada)
    assert said.startswith(f"korvella: made and published a new sharing identity (fingerprint {fingerprint(made)})")
    assert identity_writes(sim) == [("PUT", "/api/account/key-material"), ("PUT", "/api/sharing/keys")]
    sim.end_hostile()
    reads_what_mark_shares(sim, mark, (desk,), "Shared with the identity made on purpose")


def test_a_note_an_earlier_version_wrote_takes_the_user_id_at_the_next_login(sim, kv, tmp_path, ada, mark):
    desk = Machine(kv, tmp_path, "desk")
    assert desk.login() == ""
    account = sim.account(ADA)
    user = account["userId"]
    # The note as the version before this one wrote it: the service's address in place of the user id.
    with open(desk.note_path(), encoding="utf-8") as f:
        note = f.read()
    with open(desk.note_path(), "w", encoding="utf-8") as f:
        f.write("".join(line for line in note.splitlines(keepends=True) if f" user:{user} " not in line))
    old_lines = desk.note_lines()
    assert [line.split(" ")[2] for line in old_lines] == [sim.url, sim.url]

    # Read as today under its own address: the identity it notes is not replaced.
    sim.turn_hostile("hiddenIdentity", ADA)
    sim.clear_requests()
    text = withheld(account["publicKey"]["x25519PublicKey"], desk.note_path(), (7,), f"at {sim.url}")
    assert desk.login() == f"korvella: {text}\n"
    assert identity_writes(sim) == []
    sim.end_hostile()
    assert desk.login() == ""
    # Each line takes the user id, and the line as it stood stays beside it for the version before.
    assert desk.note_lines() == [both for line in old_lines for both in (line.replace(sim.url, f"user:{user}"), line)]

    # From then on every spelling finds it.
    sim.turn_hostile("hiddenIdentity", ADA)
    [task] = sim.add_tasks(ADA, tasks=[{"content": {"title": "Kept"}}])
    elsewhere = Machine(kv, tmp_path, "desk", api_url=sim.url.replace("127.0.0.1", "localhost"))
    sim.clear_requests()
    shared = elsewhere.korvella("share", "task", task["id"], MARK)
    assert shared.returncode == 1 and f"note it for {ADA} {noted_as(user, sim.url)}." in shared.stderr, shared.stderr
    assert identity_writes(sim) == []


def test_an_identity_rotated_on_another_machine_is_taken_under_another_spelling(sim, kv, tmp_path, ada, mark):
    desk = Machine(kv, tmp_path, "desk")
    assert desk.login() == ""
    sim.publish_new_identity(ADA)
    rotated = sim.account(ADA)["publicKey"]
    elsewhere = Machine(kv, tmp_path, "desk", api_url=sim.url.replace("127.0.0.1", "localhost"))
    sim.clear_requests()
    assert elsewhere.login() == ""
    assert identity_writes(sim) == []
    keys = (rotated["x25519PublicKey"], rotated["ed25519PublicKey"])
    assert [line for line in desk.note_lines() if line.startswith("identity ")] == [
        identity_line(user_of(sim), *keys), earlier_line(sim.url, *keys),
        earlier_line(elsewhere.env["KORVELLA_API_URL"], *keys)]
    reads_what_mark_shares(sim, mark, (desk, elsewhere), "After the rotation")
    sim.turn_hostile("hiddenIdentity", ADA)
    assert fingerprint(rotated["x25519PublicKey"]) in desk.login()


def test_a_login_that_makes_an_identity_the_service_then_hides_says_what_it_did(sim, kv, tmp_path, ada, mark):
    # A folder an earlier build wrote: trust files from the shares of both ways, no identity note.
    desk = Machine(kv, tmp_path, "desk")
    assert desk.login() == ""
    [task] = sim.add_tasks(ADA, tasks=[{"content": {"title": "Shared before"}}])
    assert desk.korvella("share", "task", task["id"], MARK).returncode == 0
    reads_what_mark_shares(sim, mark, (desk,), "Pinned by Mark")
    old = sim.account(ADA)["publicKey"]["x25519PublicKey"]
    os.remove(desk.note_path())

    sim.turn_hostile("hiddenIdentity", ADA)
    sim.clear_requests()
    said = desk.login()
    made, _ = stored_identity(sim, ada)
    assert made != old
    assert said == (f"korvella: made and published a new sharing identity (fingerprint {fingerprint(made)}); "
                    "people who pinned the old one will refuse shares with this account until they remove its "
                    "line from their pinned-peer-keys, which their refusal names\n")
    assert identity_writes(sim) == [("PUT", "/api/account/key-material"), ("PUT", "/api/sharing/keys")]
    # As it says: Mark, who pinned the old identity, refuses to share with the new one.
    [theirs] = sim.add_tasks(MARK, tasks=[{"content": {"title": "Not to the new key"}}])
    refused = mark.run("share", "task", theirs["id"], ADA)
    assert refused.returncode == 1 and fingerprint(made) in refused.stderr, refused.stderr
    # What it made is noted: the next login refuses to make another.
    sim.clear_requests()
    assert fingerprint(made) in desk.login()
    assert identity_writes(sim) == []


@pytest.mark.parametrize("made_by", ["share", "mcp start"])
def test_a_share_or_an_mcp_start_that_makes_an_identity_the_service_then_hides_says_so(
        sim, kv, tmp_path, mark, made_by):
    dek = sim.create_account(ADA, PASSWORD, sharingIdentity=True)["dek"]
    [task] = sim.add_tasks(ADA, tasks=[{"content": {"title": "Shared with a new key"}}])
    fresh = Machine(kv, tmp_path, "fresh")  # a folder that noted no identity
    sim.turn_hostile("hiddenIdentity", ADA)
    sim.clear_requests()
    if made_by == "share":
        shared = fresh.korvella("share", "task", task["id"], MARK)
        assert shared.returncode == 0, shared.stderr
        said = shared.stderr.splitlines()[:-1]
        assert shared.stderr.endswith("applied.\n")
    else:
        said = fresh.served_lines()
    made, _ = stored_identity(sim, bench.unb64(dek))
    assert said == [f"korvella: made and published a new sharing identity (fingerprint {fingerprint(made)}); people "
                    "who pinned the old one will refuse shares with this account until they remove its line from "
                    "their pinned-peer-keys, which their refusal names"]
    assert identity_writes(sim) == [("PUT", MATERIAL), ("PUT", KEYS)]
