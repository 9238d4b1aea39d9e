"""Which key a sharing step seals under, and whether it trusts what the service hands it: after
a revocation the members who stay write at the new epoch and the owner shares the project again
with a newcomer who reads everything; and a hostile service that swaps the key in a member's
grant, re-signs the grant with a key of its own, answers another key for a person, or serves
the old key again as the new epoch is refused, each in its own words, before anything is sent."""
import base64
import hashlib
import json
import os

import pytest

from auth_support import kv  # noqa: F401
from task_cli_support import EMAIL, PASSWORD, applied, output, resource_sealed, sealed, writes
from test_planner_questions import on_terminal
from trust_support import ask_for, ledger_way_back, pin_way_back

MARK, NINA, VERA = "mark@korvella.example", "nina@korvella.example", "vera@korvella.example"
PLANTED = "Planted by the service"


@pytest.fixture
def people(sim, kv, tmp_path):
    """Ada (the owner) and three others, each with a sharing identity and a configuration of
    their own, logged in on first use; their runners by email, with their user id and folder."""
    runners = {}
    for email in (EMAIL, MARK, NINA, VERA):
        made = sim.create_account(email, PASSWORD, sharingIdentity=True)
        folder = str(tmp_path / email.split("@")[0])
        extra = {"KORVELLA_CONFIG_DIR": folder, "KORVELLA_EMAIL": email, "KORVELLA_PASSWORD": PASSWORD}

        def run(*args, extra=extra, email=email, **kw):
            if not os.path.isdir(extra["KORVELLA_CONFIG_DIR"]):  # later commands reuse the cached session
                login = kv.korvella("auth", "login", "--email", email, input=PASSWORD + "\n", extra_env=extra)
                assert login.returncode == 0, login.stderr
            return kv.korvella(*args, extra_env=extra, **kw)
        run.id, run.config, run.env = made["userId"], folder, dict(kv.env, **extra)
        runners[email] = run
    return runners


@pytest.fixture
def launch(sim, people):
    """Ada's private project with a section, a colour and a task."""
    made = sim.create_project(EMAIL, name="Launch", color="sky", sections=[{"name": "Design"}])
    sim.add_tasks(EMAIL, tasks=[{"projectId": made["record"]["id"], "content": {"title": "Plan the launch"}}])
    return made["record"]["id"]


def share(sim, owner, project, email, role="editor"):
    grant = applied(owner("share", "project", project, email, "--role", role))
    sim.control("PUT", f"/grants/{grant['id']}/status", {"status": "accepted"})
    return grant


def titles(result):
    return sorted(row.get("title") or "<unreadable>" for row in output(result))


def epochs_sealed_to(sim, member_id, resource_id):
    return {e["epoch"] for e in sim.blobs(kind="sealedKey", resourceId=resource_id)
            if (e.get("openedBy") or {}).get("member", e.get("member")) == member_id}


def fingerprint(key, label=b""):
    digest = hashlib.blake2b(key, digest_size=32, key=label).digest()
    return ":".join(f"{b:02x}" for b in digest[:16])


def test_after_a_revocation_the_members_who_stay_write_and_a_newcomer_reads_everything(sim, people, launch):
    ada, mark, nina, vera = (people[e] for e in (EMAIL, MARK, NINA, VERA))
    grants = {email: share(sim, ada, launch, email) for email in (MARK, NINA)}
    assert applied(ada("share", "revoke", grants[MARK]["id"], "--yes"))["keyEpoch"] == 1

    # Nina stays: her grant carries epoch 0's key, the advance sealed epoch 1's to her; a task
    # she adds, and one she moves in, have their keys wrapped under epoch 1 alone.
    added = applied(nina("task", "add", "--project", launch, input="Written after\n"))
    [notes] = sim.add_tasks(NINA, tasks=[{"content": {"title": "Nina's notes"}}])
    applied(nina("task", "set", notes["id"], "--project", launch))
    for task in (added, notes):
        assert [w["parentEpoch"] for w in sim.blobs(kind="childWrap", resourceId=task["id"])] == [1]
    # Mark was never given epoch 1's key, so nothing sealed since opens for him.
    assert (epochs_sealed_to(sim, mark.id, launch), epochs_sealed_to(sim, nina.id, launch)) == ({0}, {0, 1})
    everything = ["Nina's notes", "Plan the launch", "Written after"]
    for run in (ada, nina):
        assert titles(run("--json", "task", "list", "--project", launch)) == everything

    # The names were sealed at epoch 0; sharing again re-seals them at epoch 1.
    assert share(sim, ada, launch, VERA, role="viewer")["keyEpoch"] == 1
    resource_sealed(sealed(sim, f"project:{launch}"), launch, 1)
    assert titles(vera("--json", "task", "list", "--project", launch)) == everything
    [listed] = [p for p in output(vera("--json", "project", "list")) if p["id"] == launch]
    assert (listed["name"], listed["color"]) == ("Launch", "sky")
    assert [s["name"] for s in output(vera("--json", "project", "section", "list", launch))] == ["Design"]


# Each attack: what the hostile service does, then who runs what, and the refusal's text.

def forged_signature(sim, people, launch):
    grant = share(sim, people[EMAIL], launch, MARK)
    sim.turn_hostile("forgedGrant", MARK, resourceId=launch, signature="random", plant=PLANTED)
    # Mark's machine never verified a grant of Ada's: nothing pinned tells a forgery from an owner who
    # published a new key since, so the refusal says what the honest remedy is.
    text = (f"refusing the key of grant {grant['id']} (project {launch}): the owner's signature on it does not "
            "verify, so the key in it may not be the owner's; nothing is sealed under it, and what only it opens "
            "stays unreadable. If the owner published a new key since, ask the owner to run `korvella share role "
            f"{grant['id']} editor`, which signs it again with their current key")
    return people[MARK], ("task", "add", "--project", launch), text


def re_signed(sim, people, launch):
    grant = share(sim, people[EMAIL], launch, MARK)
    applied(people[MARK]("task", "add", "--project", launch, input="Before\n"))  # pins Ada's signing key
    service = sim.turn_hostile("forgedGrant", MARK, resourceId=launch, signature="service", plant=PLANTED)
    ada = sim.account(EMAIL)
    owner = f"the owner of grant {grant['id']}"
    given = fingerprint(base64.b64decode(service['signingPublicKey']))
    # Both lines that pin the owner's key would refuse the next command: the account's and the project's.
    text = (f"the signing key the service gives for {owner} (account {ada['userId']}) is not the one this device "
            f"pinned for that account: pinned {fingerprint(base64.b64decode(ada['publicKey']['ed25519PublicKey']))}, "
            f"given {given}; refusing to use it. "
            + pin_way_back(f"{people[MARK].config}/pinned-peer-keys", (ada["userId"], f"resource:project:{launch} "),
                           ask_for(owner, "their signing key", given)))
    return people[MARK], ("task", "add", "--project", launch), text


def swapped_sealing_key(sim, people, launch):
    first, second = sim.add_tasks(EMAIL, tasks=[{"content": {"title": "First"}}, {"content": {"title": "Second"}}])
    applied(people[EMAIL]("share", "task", first["id"], MARK))  # pins Mark's keys
    service = sim.turn_hostile("swappedKey", MARK)
    mark = sim.account(MARK)
    given = fingerprint(base64.b64decode(service['x25519PublicKey']))
    text = (f"the sealing key the service gives for {MARK} (account {mark['userId']}) is not the one this device "
            f"pinned for that account: pinned {fingerprint(base64.b64decode(mark['publicKey']['x25519PublicKey']))}, "
            f"given {given}; refusing to use it. "
            + pin_way_back(f"{people[EMAIL].config}/pinned-peer-keys", (mark["userId"], f"email:{MARK} "),
                           ask_for(MARK, "their sealing key", given)))
    return people[EMAIL], ("share", "task", second["id"], MARK), text


def revoked(sim, people, launch):
    """Mark shared and revoked: Ada's device advanced the key to epoch 1."""
    grant = share(sim, people[EMAIL], launch, MARK)
    applied(people[EMAIL]("share", "revoke", grant["id"], "--yes"))


def old_key_as_the_new_epoch(sim, people, launch):
    revoked(sim, people, launch)
    keys = sim.project(launch)["keys"]
    sim.turn_hostile("replayedEpoch", EMAIL, resourceId=launch, keepOlder=False)
    label = b"korvella resource key fingerprint v1"
    text = (f"the key the service gives for epoch 1 of project {launch} is not the one this device advanced it to "
            f"(fingerprint {fingerprint(base64.b64decode(keys['1']), label)}, given "
            f"{fingerprint(base64.b64decode(keys['0']), label)}); refusing it. "
            + ledger_way_back(f"{people[EMAIL].config}/advanced-key-epochs", f"project {launch}", 1))
    return people[EMAIL], ("task", "add", "--project", launch), text


def one_key_under_two_epochs(sim, people, launch):
    revoked(sim, people, launch)
    sim.turn_hostile("replayedEpoch", EMAIL, resourceId=launch)
    text = (f"the service gives the same key for epochs 0 and 1 of project {launch}; refusing it: what is sealed "
            "under it would be open to whoever held the key of epoch 0")
    return people[EMAIL], ("share", "project", launch, VERA), text


@pytest.mark.parametrize("attack", [forged_signature, re_signed, swapped_sealing_key, old_key_as_the_new_epoch,
                                    one_key_under_two_epochs], ids=lambda attack: attack.__name__)
def test_a_hostile_service_is_refused_before_anything_is_sealed_for_it(sim, people, launch, attack):
    run, args, text = attack(sim, people, launch)
    sim.clear_requests()
    result = run(*args, input="Written now\n")
    assert (result.returncode, result.stderr, result.stdout) == (1, f"korvella: refused: {text}\n", "")
    # A first command logs in, and a batched read of keys changes nothing: neither counts.
    assert [path for _, path in writes(sim.requests())
            if not path.startswith("/api/auth/") and not path.endswith("/read-materials")] == []
    if attack in (forged_signature, re_signed):
        # The grant is Mark's only door here, and it is refused: the task the service sealed
        # under its own key is unreadable like every other, never shown as the owner's.
        listing = people[MARK]("--json", "task", "list", "--project", launch)
        shown = [row["title"] for row in json.loads(listing.stdout)]
        assert PLANTED not in shown and None in shown, listing


def test_the_seal_question_leads_with_the_fingerprint_of_the_key_it_seals_to(sim, people):
    ada, mark = people[EMAIL], people[MARK]
    inbox = sim.account(EMAIL)["inboxProjectId"]
    [task] = sim.add_tasks(EMAIL, tasks=[{"projectId": inbox, "keyMode": "own", "content": {"title": "Plan"}}])
    created = applied(ada("share", "invite", "create", task["id"], MARK))
    applied(mark("share", "invite", "claim", input=created["token"] + "\n"))
    sim.clear_requests()
    code, _, seen = on_terminal(ada, "share", "invite", "seal", created["inviteId"], answer=b"n\n")
    [question] = [line for line in seen.splitlines() if "[y/N]" in line]
    claimer = fingerprint(base64.b64decode(sim.account(MARK)["publicKey"]["x25519PublicKey"]))
    assert question.startswith(f"Key fingerprint {claimer}: seal task {task['id']} to claimer {mark.id}? [y/N] ")
    assert (code, writes(sim.requests())) == (1, [])  # declined
