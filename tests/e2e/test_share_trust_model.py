"""Key trust that a hostile service cannot sidestep: each hole is an attack through the
programs that changes an id or invents an epoch, refused in its own words before anything is
sealed for the service; each fault of the trust state (a damaged, raced, foreign or missing
file) stops the command naming it, or keeps every line."""
import base64
import json
import os
import subprocess
import threading
import time

import pytest

from auth_support import kv  # noqa: F401
from task_cli_support import EMAIL, PASSWORD, writes
from trust_support import (MARK, NINA, ask_for, fingerprint, launch, ledger_way_back, people,  # noqa: F401
                           pin_way_back, sent_nothing, share, titles)

PLANTED = "Planted by the service"


# -- holes: the service changes an id or invents an epoch -----------------------------------------

def test_an_address_answered_with_a_new_account_and_the_services_key_is_refused(sim, people):
    ada = people[EMAIL]
    first, second = sim.add_tasks(EMAIL, tasks=[{"content": {"title": "First"}}, {"content": {"title": "Second"}}])
    ada.applied("share", "task", first["id"], MARK)  # pins Mark's address, account and keys
    service = sim.turn_hostile("swappedKey", MARK, freshAccount=True)
    sim.clear_requests()
    text = ada.refused("share", "task", second["id"], MARK)
    mark = sim.account(MARK)
    given = fingerprint(service['x25519PublicKey'])
    assert text == (
        f"the service answers account {service['accountId']} for {MARK}, which this device pinned to account "
        f"{mark['userId']}: pinned sealing key {fingerprint(mark['publicKey']['x25519PublicKey'])}, given "
        f"{given}; refusing to seal to it. " + pin_way_back(ada.file("pinned-peer-keys"), (f"email:{MARK} ",),
                                                          ask_for(MARK, "the sealing key of their new account", given)))
    sent_nothing(sim)


def test_a_grant_re_signed_under_a_fresh_owner_id_is_refused_and_its_planted_task_stays_unreadable(sim, people,
                                                                                                 launch):
    ada, mark = people[EMAIL], people[MARK]
    grant = share(sim, ada, launch, MARK)
    mark.applied("task", "add", "--project", launch, input="Before\n")  # the first grant that verifies is pinned
    service = sim.turn_hostile("forgedGrant", MARK, resourceId=launch, signature="service", freshOwner=True,
                               plant=PLANTED)
    sim.clear_requests()
    text = mark.refused("task", "add", "--project", launch, input="Written now\n")
    given = fingerprint(service['signingPublicKey'])
    assert text == (
        f"grant {grant['id']} of project {launch} is signed by an owner key other than the one this device pinned "
        f"for that project: pinned {fingerprint(sim.account(EMAIL)['publicKey']['ed25519PublicKey'])}, given "
        f"{given}; refusing it. " + pin_way_back(mark.file("pinned-peer-keys"), (f"resource:project:{launch} ",),
                                                 ask_for("the owner", "their signing key", given)))
    sent_nothing(sim)
    assert PLANTED not in titles(mark, launch, code=7)


@pytest.mark.parametrize("hidden, text", [
    ([], "the service gives the same key for epochs 0 and 2 of project {p}; refusing it: what is sealed under it "
         "would be open to whoever held the key of epoch 0"),
    ([1], "the service gives the same key for epochs 0 and 2 of project {p}; refusing it: what is sealed under it "
          "would be open to whoever held the key of epoch 0"),
    ([0, 1], "the service gives the key of epoch 0 of project {p} again as epoch 2; refusing it. {way_back}"),
], ids=["all epochs shown", "epoch 1 hidden", "every older epoch hidden"])
def test_the_retired_key_served_as_an_invented_epoch_is_refused_on_the_owners_task_add(sim, people, launch, hidden,
                                                                                        text):
    ada = people[EMAIL]
    grant = share(sim, ada, launch, MARK)
    ada.applied("share", "revoke", grant["id"], "--yes")  # epoch 1: Mark never held it
    sim.turn_hostile("inventedEpoch", EMAIL, resourceId=launch, fromEpoch=0, hidden=hidden)
    sim.clear_requests()
    way_back = ledger_way_back(ada.file("advanced-key-epochs"), f"project {launch}", 0)
    assert ada.refused("task", "add", "--project", launch, input="After Mark\n") == text.format(p=launch,
                                                                                                way_back=way_back)
    sent_nothing(sim)


def test_the_retired_key_served_as_an_invented_epoch_is_refused_on_a_role_change_and_a_move_in(sim, people, launch):
    ada = people[EMAIL]
    grants = {email: share(sim, ada, launch, email) for email in (MARK, NINA)}
    ada.applied("share", "revoke", grants[MARK]["id"], "--yes")
    [loose] = sim.add_tasks(EMAIL, tasks=[{"content": {"title": "Loose"}}])
    commands = (("share", "role", grants[NINA]["id"], "viewer"), ("task", "set", loose["id"], "--project", launch))
    sim.turn_hostile("inventedEpoch", EMAIL, resourceId=launch, fromEpoch=0, hidden=[1])
    text = (f"the service gives the same key for epochs 0 and 2 of project {launch}; refusing it: what is sealed "
            "under it would be open to whoever held the key of epoch 0")
    for command in commands:
        sim.clear_requests()
        assert ada.refused(*command) == text, command
        sent_nothing(sim)
    # The honest service's ring is taken for the same commands.
    sim.end_hostile()
    for command in commands:
        ada.applied(*command)
    assert titles(ada, launch) == ["Loose", "Plan the launch"]


def owners_ring_repeats_a_key(sim, people, launch):
    ada = people[EMAIL]
    ada.applied("share", "revoke", share(sim, ada, launch, MARK)["id"], "--yes")
    sim.turn_hostile("inventedEpoch", EMAIL, resourceId=launch, fromEpoch=0, hidden=[])
    return ada


def members_grant_is_forged(sim, people, launch):
    share(sim, people[EMAIL], launch, MARK)
    sim.turn_hostile("forgedGrant", MARK, resourceId=launch, signature="random")
    return people[MARK]


@pytest.mark.parametrize("refuse", [owners_ring_repeats_a_key, members_grant_is_forged],
                         ids=lambda refuse: refuse.__name__)
def test_a_refused_key_leaves_only_its_resource_unreadable_in_a_listing(sim, people, launch, refuse):
    device = refuse(sim, people, launch)
    sim.create_project(device.email, name="Untouched")
    r = device.run("--json", "project", "list")
    assert r.returncode == 7, (r.returncode, r.stderr)
    names = {row["id"]: row["name"] for row in json.loads(r.stdout)}
    assert names[launch] is None and "Untouched" in names.values(), names


def test_the_account_key_is_sealed_only_to_an_agent_key_this_machine_can_check(sim, people):
    ada, laptop = people[EMAIL], people.second(EMAIL)
    agent = ada.applied("agent", "add", input="Helper\n")
    sim.clear_requests()
    text = laptop.refused("--yes", "agent", "seal-dek", agent["id"])
    listed = sim.agent(agent["id"])["record"]["x25519PublicKey"]
    assert text == (f"this machine keeps no key bundle of agent {agent['id']}, so it cannot tell the agent's key "
                    f"({fingerprint(listed)}) from one the service chose; refusing to seal the account key to it. Run "
                    "the command on the machine that made the agent")
    assert ("POST", f"/api/agents/{agent['id']}/seal-dek") not in writes(sim.requests())
    # On the machine that made it, the key checks out and the data key is sealed.
    assert ada.applied("--yes", "agent", "seal-dek", agent["id"]) == {"agentId": agent["id"], "fullAccess": True}


# -- the trust state on this machine --------------------------------------------------------------

@pytest.mark.parametrize("name, line, command", [
    ("pinned-peer-keys", "u-planted sealing:- signing:- extra", ("share", "task", "{task}", MARK)),
    ("advanced-key-epochs", "project:{project} two ab:cd seen", ("task", "list", "--project", "{project}")),
    ("pending-key-advances.json", '{"pendingKeyAdvances": [{"account": 1}]}', ("share", "revoke", "{grant}", "--yes")),
    ("pending-share-keys.json", '{"pendingShareKeys": [{"resourceKind": 1}]}', ("task", "list", "--project", "{project}")),
], ids=["pins", "key epochs", "pending advances", "pending share keys"])
def test_a_trust_file_that_does_not_read_stops_the_command_naming_the_line_and_stays_as_it_was(sim, people, launch,
                                                                                             name, line, command):
    ada = people[EMAIL]
    [task] = sim.add_tasks(EMAIL, tasks=[{"content": {"title": "Private"}}])
    grant = share(sim, ada, launch, NINA)
    path = ada.file(name)
    kept = (ada.read(name) if os.path.exists(path) else "") if not name.endswith(".json") else ""
    damaged = line.replace("{project}", launch) + "\n"
    text = damaged if name.endswith(".json") else kept + damaged
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    sim.clear_requests()
    r = ada.run(*(part.format(task=task["id"], project=launch, grant=grant["id"]) for part in command))
    assert r.returncode == 6, (r.returncode, r.stderr)
    where = "line 1" if name.endswith(".json") else f"line {text.count(chr(10))}"
    assert r.stderr.startswith(f"korvella: configuration error: {path}"), r.stderr
    assert where in r.stderr and "it is neither skipped nor written over" in r.stderr, r.stderr
    assert ada.read(name) == text
    sent_nothing(sim)


def test_a_ledger_cut_short_in_place_while_it_is_read_never_ends_the_program_with_a_signal(sim, people):
    ada = people[EMAIL]
    project = sim.create_project(EMAIL, name="Shared", shared=True)["record"]["id"]
    sim.add_tasks(EMAIL, tasks=[{"projectId": project, "content": {"title": "Plan the launch"}}])
    assert titles(ada, project) == ["Plan the launch"]  # notes the project's keys
    ledger = ada.file("advanced-key-epochs")
    # The lines of 40 other resources, as the commands write them: a ledger of 1 MB.
    with open(ledger, "a", encoding="utf-8") as f:
        for resource in range(40):
            f.writelines(f"project:{resource:08x}-0000-4000-8000-000000000000 {epoch} "
                         f"{':'.join(f'{(resource + epoch + i) % 256:02x}' for i in range(16))} seen\n"
                         for epoch in range(250))
    with open(ledger, "rb") as f:
        whole = f.read()
    cutting = threading.Event()

    def cut_in_place():
        # Another program of the user's: the file is cut short and written back where it stands.
        while not cutting.is_set():
            os.truncate(ledger, 0)
            with open(ledger, "r+b") as f:
                f.write(whole)
            time.sleep(0.02)

    cutter = threading.Thread(target=cut_in_place)
    cutter.start()
    try:
        runs = [ada.run("--json", "task", "list", "--project", project) for _ in range(3)]
    finally:
        cutting.set()
        cutter.join()
    changing = (f"korvella: configuration error: could not read {ledger}: it kept changing while it was read: "
                "another program writes it in place; run the command again once it is done\n")
    for r in runs:
        assert r.returncode in (0, 6), (r.returncode, r.stderr)
        if r.returncode == 0:
            assert [t["title"] for t in json.loads(r.stdout)] == ["Plan the launch"], r.stdout
        else:
            assert (r.stdout, r.stderr) == ("", changing)


def test_eight_parallel_shares_keep_every_pinned_line(sim, kv, people, tmp_path):
    ada = people[EMAIL]
    others = [f"peer{i}@korvella.example" for i in range(8)]
    for email in others:
        sim.create_account(email, PASSWORD, sharingIdentity=True)
    tasks = sim.add_tasks(EMAIL, tasks=[{"content": {"title": f"Task {i}"}} for i in range(8)])
    ada.run("task", "list")  # logged in once, before the race
    processes = [subprocess.Popen([os.environ.get("KORVELLA_BIN", "korvella"), "share", "task", task["id"], email],
                                  env=ada.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
                 for task, email in zip(tasks, others)]
    for process in processes:
        out, err = process.communicate(timeout=120)
        assert process.returncode == 0, err
    pins = ada.read("pinned-peer-keys")
    lost = [email for email in others if f"\n{sim.account(email)['userId']} sealing:" not in pins]
    assert lost == [], pins
    assert [email for email in others if f"\nemail:{email} account:" not in pins] == []


@pytest.mark.parametrize("text, why", [
    ("AAAA", "holds 3 bytes, not 32"),
    (base64.b64encode(bytes(32)).decode(), "is all zero"),
], ids=["short", "all zero"])
def test_a_malformed_key_is_refused_before_it_is_pinned_and_the_published_one_is_then_taken(sim, people, text, why):
    ada = people[EMAIL]
    [task] = sim.add_tasks(EMAIL, tasks=[{"content": {"title": "Private"}}])
    sim.turn_hostile("swappedKey", MARK, x25519Text=text)
    sim.clear_requests()
    assert ada.refused("share", "task", task["id"], MARK) == (
        f"the member X25519 public key the service gives for {MARK} {why}; refusing to pin it or seal to it")
    sent_nothing(sim)
    pins = ada.file("pinned-peer-keys")
    assert not os.path.exists(pins) or MARK not in ada.read("pinned-peer-keys")
    sim.end_hostile()
    ada.applied("share", "task", task["id"], MARK)
    assert f"\nemail:{MARK} account:{sim.account(MARK)['userId']} " in ada.read("pinned-peer-keys")


def test_a_folder_of_another_user_stops_the_command_and_one_others_can_write_is_made_owner_only(sim, people, launch):
    ada = people[EMAIL]
    share(sim, ada, launch, NINA)
    os.chmod(ada.config, 0o777)
    assert ada.run("task", "list", "--project", launch).returncode == 0  # reads the key ledger
    assert os.stat(ada.config).st_mode & 0o777 == 0o700
    # A pin another local user could have planted: writable by others, it is not obeyed.
    with open(ada.file("pinned-peer-keys"), "w", encoding="utf-8") as f:
        f.write("# planted\n")
    os.chmod(ada.file("pinned-peer-keys"), 0o666)
    r = ada.run("share", "project", launch, MARK)
    assert r.returncode == 6 and f"run `chmod go-w {ada.file('pinned-peer-keys')}`" in r.stderr, r.stderr
    os.chmod(ada.file("pinned-peer-keys"), 0o600)
    if os.geteuid() != 0:
        return  # only root can hand the folder to another user
    os.chown(ada.config, 65534, 65534)
    r = ada.run("share", "project", launch, MARK)
    assert (r.returncode, r.stderr) == (6, (
        f"korvella: configuration error: the configuration folder {ada.config} belongs to another user: the keys "
        "pinned and the notes kept there are not yours to trust; use a folder of your own (KORVELLA_CONFIG_DIR)\n"))


def test_without_a_configuration_folder_reads_work_and_nothing_is_sealed_to_a_person(sim, kv, people, launch):
    grant = share(sim, people[EMAIL], launch, MARK)
    bare = {"KORVELLA_EMAIL": EMAIL, "KORVELLA_PASSWORD": PASSWORD}
    gone = ("HOME", "KORVELLA_CONFIG_DIR", "XDG_CONFIG_HOME", "KORVELLA_CREDENTIAL_STORE")
    listed = kv.korvella("--json", "task", "list", "--project", launch, extra_env=bare, drop_env=gone)
    assert listed.returncode == 0, listed.stderr
    assert [t["title"] for t in json.loads(listed.stdout)] == ["Plan the launch"]
    [task] = sim.add_tasks(EMAIL, tasks=[{"content": {"title": "Private"}}])
    sim.turn_hostile("swappedKey", NINA)  # nothing pinned could tell it
    sim.clear_requests()
    where = ("korvella keeps the keys it pins and the key epochs it advances in KORVELLA_CONFIG_DIR, else "
             "$XDG_CONFIG_HOME/korvella/cli, else $HOME/.config/korvella/cli, and none of them is set; set one and "
             "run the command again\n")
    for args, what in ((("share", "task", task["id"], NINA), "the keys of the people it seals to"),
                       (("--yes", "share", "revoke", grant["id"]), "the key advance a revocation owes")):
        r = kv.korvella(*args, extra_env=bare, drop_env=gone)
        assert (r.returncode, r.stderr) == (6, f"korvella: configuration error: no configuration folder to keep {what} "
                                               f"in: {where}"), args
    sent_nothing(sim)
