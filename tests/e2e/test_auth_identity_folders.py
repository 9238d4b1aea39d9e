"""One configuration folder that several accounts, services or builds use, and the note of each
account's own sharing identity it keeps: a login the service answers with another account's user
id is refused and leaves that account's identity noted, through an account delete and the way
out its refusal names; two accounts keep theirs through both spellings of their emails, a share
between them, an agent's run and the purges; a line an earlier build wrote counts at every
address, and each line with a user id keeps the line that build reads beside it, rewritten and
dropped with it; each of two services keeps its own identity, and a first login at a second
service is refused naming a folder of its own. Earlier builds are not run here: their folders are
written as they write them."""
import json
import os

import pytest

from auth_support import kv  # noqa: F401
from identity_support import ada, mark  # noqa: F401
from identity_support import (ADA, MARK, Machine, answered_as_another, elsewhere, identity_writes, login_entries,
                              noted_as, numbered, refuses_everywhere, stored_identity, withheld)
from share_support import PASSWORD
from sim_fixture import running_simulator
from trust_support import fingerprint

BOB = "bob@korvella.example"


@pytest.fixture(scope="module")
def second_service(tmp_path_factory):
    with running_simulator(log_dir=str(tmp_path_factory.mktemp("second-service"))) as running:
        yield running
        assert not running.errors()


@pytest.fixture
def other(second_service):
    """Another service, empty for each test: another simulator."""
    second_service.reset()
    second_service.reset_connections()
    return second_service


def keys_of(key):
    return f"sealing:{key['x25519PublicKey']} signing:{key['ed25519PublicKey']}"


def noted_lines(email, user, key, *addresses):
    """What this build notes of an account's identity and published key: each line with the user id,
    followed by the same line at each address, the form earlier builds read."""
    return [f"{kind} {email} {account} {keys_of(key)}" for kind in ("identity", "published")
            for account in (f"user:{user}", *addresses)]


def earlier_lines(email, address, key):
    """What an earlier build notes of the same: the address where this build writes the user id."""
    return [f"{kind} {email} {address} {keys_of(key)}" for kind in ("identity", "published")]


def write_note(machine, lines):
    """The folder's note as another build left it."""
    os.makedirs(machine.folder, mode=0o700, exist_ok=True)
    fd = os.open(machine.note_path(), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write("# written by another build\n" + "".join(line + "\n" for line in lines))


def named_for_another(path, user, theirs, own, own_account):
    """The refusal of Ada's user id answered as `user`, which lines `theirs` of the note hold for Bob."""
    return (f"the service names {ADA} user {user}, which {numbered(theirs).lower()} of {path} note for {BOB}; "
            f"{numbered(own).lower()} note the identity of {ADA} {own_account}. One user id is one account, so "
            f"nothing was changed. If both emails are one account, `korvella --email {BOB} auth logout --purge` "
            f"drops only the lines of {BOB}, and the next login of {ADA} goes on; if not, the service answers {ADA} "
            "as another account, and every line must stay")


@pytest.mark.parametrize("named_in, then", [("the login's answer", "account delete"),
                                            ("the published key", "the way out")])
def test_a_login_answered_with_another_accounts_user_id_is_refused_and_leaves_its_identity(
        sim, kv, tmp_path, mark, named_in, then):
    if named_in == "the published key":
        sim.configure(loginUserId=False)
    for email in (BOB, ADA):
        sim.create_account(email, PASSWORD)
    bob, ada = (Machine(kv, tmp_path, "shared", email=email) for email in (BOB, ADA))
    assert (bob.login(), ada.login()) == ("", "")
    bobs, adas = sim.account(BOB), sim.account(ADA)
    before = bob.note_lines()
    assert before == (noted_lines(BOB, bobs["userId"], bobs["publicKey"], sim.url) +
                      noted_lines(ADA, adas["userId"], adas["publicKey"], sim.url))
    [task] = sim.add_tasks(ADA, tasks=[{"content": {"title": "Not as Bob"}}])

    sim.turn_hostile("borrowedUserId", ADA, userIdOf=BOB)
    text = named_for_another(ada.note_path(), bobs["userId"], (7, 8), (11, 12), noted_as(adas["userId"], sim.url))
    refuses_everywhere(sim, ada, text, task["id"])
    assert ada.note_lines() == before

    if then == "account delete":
        deleted = ada.korvella("--yes", "account", "delete")
        assert deleted.returncode == 0, deleted.stderr
        assert ada.note_lines() == before[:4]
        # Bob's identity is still his: a service hiding it has no other made in its place.
        sim.end_hostile()
        sim.turn_hostile("hiddenIdentity", BOB)
        sim.clear_requests()
        assert fingerprint(bobs["publicKey"]["x25519PublicKey"]) in bob.login()
        assert identity_writes(sim) == []
    else:
        purged = ada.korvella("--email", BOB, "auth", "logout", "--purge")
        assert purged.returncode == 0, purged.stderr
        assert ada.note_lines() == before[4:]
        sim.clear_requests()
        assert ada.login() == ""
        assert identity_writes(sim) == []


def test_two_accounts_of_one_folder_keep_their_identities_through_spellings_a_share_an_agent_and_purges(
        sim, kv, tmp_path):
    for email in (ADA, BOB):
        sim.create_account(email, PASSWORD)
    folder = Machine(kv, tmp_path, "quickstart", email=None)
    del folder.env["KORVELLA_API_URL"]  # as the README runs it: the login's address, then the saved one

    def run(*args, input=None):
        r = folder.run(os.environ.get("KORVELLA_BIN", "korvella"), *args, input=input)
        assert r.returncode == 0, (args, r.stderr)
        return r

    for email in (ADA, "Ada@Korvella.example", BOB, "Bob@Korvella.example"):
        assert run("auth", "login", "--api-url", sim.url, "--email", email).stderr == ""
    adas, bobs = sim.account(ADA), sim.account(BOB)
    noted = (noted_lines(ADA, adas["userId"], adas["publicKey"], sim.url) +
             noted_lines(BOB, bobs["userId"], bobs["publicKey"], sim.url))
    assert folder.note_lines() == noted

    run("auth", "use", ADA, "--api-url", sim.url)
    [task] = sim.add_tasks(ADA, tasks=[{"content": {"title": "For Bob"}}])
    grant = json.loads(run("share", "task", task["id"], BOB).stdout)
    run("--email", BOB, "share", "accept", grant["id"])
    listed = json.loads(run("--email", BOB, "--json", "task", "list", "--all").stdout)
    assert [t["title"] for t in listed] == ["For Bob"]
    # One of Ada's agents, run from the folder: it reads, cannot share, and notes nothing.
    agent = json.loads(run("agent", "add", input="Helper\n").stdout)["id"]
    run("agent", "token", "issue", agent)
    run("--agent", agent, "task", "list")
    refused = folder.run(os.environ.get("KORVELLA_BIN", "korvella"), "--agent", agent, "org", "add",
                         input="Crew\n")
    assert refused.returncode == 1 and "sharing requires the account key" in refused.stderr, refused.stderr
    assert folder.note_lines() == noted

    run("auth", "logout", "--purge")
    assert folder.note_lines() == noted[4:]
    run("--email", BOB, "auth", "logout", "--purge")
    assert folder.note_lines() == []


def test_an_earlier_builds_line_counts_at_every_address_and_keeps_its_place_beside_the_user_id(
        sim, kv, tmp_path, mark):
    sim.create_account(ADA, PASSWORD, sharingIdentity=True)
    account = sim.account(ADA)
    key = account["publicKey"]
    earlier = Machine(kv, tmp_path, "desk")
    write_note(earlier, earlier_lines(ADA, sim.url, key))
    [task] = sim.add_tasks(ADA, tasks=[{"content": {"title": "Not for a new key"}}])
    localhost = sim.url.replace("127.0.0.1", "localhost")
    desk = Machine(kv, tmp_path, "desk", api_url=localhost)

    sim.turn_hostile("hiddenIdentity", ADA)
    text = withheld(key["x25519PublicKey"], desk.note_path(), (2,), f"at {sim.url}") + elsewhere(sim.url, localhost)
    refuses_everywhere(sim, desk, text, task["id"], login_stores=False)
    sim.end_hostile()

    # Found at this address, the identity takes the user id; the earlier build's line stays beside it.
    assert desk.login() == ""
    assert desk.note_lines() == [f"identity {ADA} user:{account['userId']} {keys_of(key)}",
                                 *[f"identity {ADA} {address} {keys_of(key)}" for address in (sim.url, localhost)],
                                 f"published {ADA} {sim.url} {keys_of(key)}"]
    sim.turn_hostile("hiddenIdentity", ADA)
    sim.clear_requests()
    for machine in (earlier, desk):
        shared = machine.korvella("share", "task", task["id"], MARK)
        assert shared.returncode == 1 and fingerprint(key["x25519PublicKey"]) in shared.stderr, shared.stderr
    assert identity_writes(sim) == []


def test_this_build_and_an_earlier_one_in_turn_keep_one_identity_and_drop_it_together(sim, kv, tmp_path, ada):
    desk = Machine(kv, tmp_path, "desk")
    assert desk.login() == ""
    account = sim.account(ADA)
    user, key = account["userId"], account["publicKey"]
    assert desk.note_lines() == noted_lines(ADA, user, key, sim.url)

    # While the service hides the identity, this build refuses and rewrites nothing, so the earlier build
    # finds its own lines, holding the identity hidden, and refuses too: neither sends a thing.
    sim.turn_hostile("hiddenIdentity", ADA)
    with open(desk.note_path(), encoding="utf-8") as f:
        note = f.read()
    for _ in range(2):
        sim.clear_requests()
        assert fingerprint(key["x25519PublicKey"]) in desk.login()
        assert identity_writes(sim) == []
        with open(desk.note_path(), encoding="utf-8") as f:
            assert f.read() == note
        assert set(earlier_lines(ADA, sim.url, key)) <= set(desk.note_lines())
    sim.end_hostile()

    # What earlier builds write there is taken back at the next login: one that dropped the lines beside
    # the user ids, one that took a rotation another machine made into its own line alone.
    write_note(desk, [line for line in noted_lines(ADA, user, key, sim.url) if f" user:{user} " in line])
    assert desk.login() == ""
    assert desk.note_lines() == noted_lines(ADA, user, key, sim.url)
    sim.publish_new_identity(ADA)
    rotated = sim.account(ADA)["publicKey"]
    write_note(desk, [line.replace(keys_of(key), keys_of(rotated)) if line == earlier_lines(ADA, sim.url, key)[0]
                      else line for line in noted_lines(ADA, user, key, sim.url)])
    assert desk.login() == ""
    assert desk.note_lines() == noted_lines(ADA, user, rotated, sim.url)[:2] + noted_lines(ADA, user, key, sim.url)[2:]

    # Dropped together: a new identity made after the purge is the one the earlier build finds.
    assert desk.korvella("auth", "logout", "--purge").returncode == 0
    assert desk.note_lines() == []
    sim.turn_hostile("hiddenIdentity", ADA)
    said = desk.login()
    made, published = stored_identity(sim, ada)
    assert said.startswith(f"korvella: made and published a new sharing identity (fingerprint {fingerprint(made)})")
    assert made == published != rotated["x25519PublicKey"]
    sim.end_hostile()
    assert desk.note_lines() == noted_lines(ADA, user, sim.account(ADA)["publicKey"], sim.url)


def test_a_folder_an_earlier_build_used_at_two_services_keeps_an_identity_at_each(sim, other, kv, tmp_path):
    # Someone else to share with at each: the folder pins each peer's email once, whatever the service.
    services = ((sim, MARK), (other, "nina@korvella.example"))
    keys = []
    for service, peer in services:
        for email in (ADA, peer):
            service.create_account(email, PASSWORD, sharingIdentity=True)
        keys.append(service.account(ADA)["publicKey"])
    desk = Machine(kv, tmp_path, "desk")
    write_note(desk, earlier_lines(ADA, sim.url, keys[0]) + earlier_lines(ADA, other.url, keys[1]))
    for service, peer in services:
        at = Machine(kv, tmp_path, "desk", api_url=service.url)
        service.clear_requests()
        assert at.login() == ""
        [task] = service.add_tasks(ADA, tasks=[{"content": {"title": "Shared here"}}])
        shared = at.korvella("share", "task", task["id"], peer)
        assert shared.returncode == 0, shared.stderr
        assert identity_writes(service) == []
    users = [service.account(ADA)["userId"] for service, _ in services]
    assert desk.note_lines() == (noted_lines(ADA, users[0], keys[0], sim.url) +
                                 noted_lines(ADA, users[1], keys[1], other.url))


@pytest.mark.parametrize("names_user", [True, False], ids=["login naming the user id", "login naming none"])
def test_a_first_login_at_a_second_service_is_refused_naming_a_folder_of_its_own(
        sim, other, kv, tmp_path, ada, names_user):
    first = Machine(kv, tmp_path, "desk")
    assert first.login() == ""
    account = sim.account(ADA)
    other.configure(loginUserId=names_user)
    other.create_account(ADA, PASSWORD)
    second = Machine(kv, tmp_path, "desk", api_url=other.url)
    other.clear_requests()
    x25519, noted = account["publicKey"]["x25519PublicKey"], noted_as(account["userId"], sim.url)
    if names_user:
        text = answered_as_another(x25519, first.note_path(), (7, 8), noted, other.account(ADA)["userId"])
    else:
        text = withheld(x25519, first.note_path(), (7, 8), noted)
    stored = login_entries(first)
    refused = second.korvella("auth", "login")
    assert (refused.returncode, refused.stdout, refused.stderr) == (
        1, "", f"korvella: {text}{elsewhere(sim.url, other.url)}\n")
    assert login_entries(first) == stored
    assert identity_writes(other) == []
    # As it says: the second service in a folder of its own, and the first folder keeps the first's identity.
    assert Machine(kv, tmp_path, "second", api_url=other.url).login() == ""
    assert first.note_lines() == noted_lines(ADA, account["userId"], account["publicKey"], sim.url)


def test_from_the_quick_starts_folder_only_a_second_services_login_stores_nothing(sim, other, kv, tmp_path):
    """Logged in as the README's quick start does (the address and the email on the command line, the
    password typed, then the saved account and the stored password): a service hiding the identity, or
    naming the email another user id at the address in use, has the login say so and complete; a second
    service's first login stores nothing, and the first service still unlocks."""
    sim.create_account(ADA, PASSWORD)
    other.create_account(ADA, "the second service's own password")
    folder = Machine(kv, tmp_path, "quickstart", email=None)
    for name in ("KORVELLA_API_URL", "KORVELLA_PASSWORD"):
        folder.env.pop(name, None)

    def login(service, password=PASSWORD):
        return folder.korvella_typed(password, "auth", "login", "--api-url", service.url, "--email", ADA)

    def titles():
        r = folder.korvella("--json", "task", "list")
        assert r.returncode == 0, r.stderr
        return [t["title"] for t in json.loads(r.stdout)]

    assert login(sim).returncode == 0
    sim.add_tasks(ADA, tasks=[{"content": {"title": "At the first service"}}])
    before = sim.account(ADA)
    x25519, noted = before["publicKey"]["x25519PublicKey"], noted_as(before["userId"], sim.url)

    stored, note = login_entries(folder), folder.note_lines()
    other.clear_requests()
    refused = login(other, "the second service's own password")
    text = answered_as_another(x25519, folder.note_path(), (7, 8), noted, other.account(ADA)["userId"])
    assert (refused.returncode, refused.stdout, refused.stderr) == (
        1, "", f"korvella: {text}{elsewhere(sim.url, other.url)}\n")
    assert (login_entries(folder), folder.note_lines()) == (stored, note)
    assert identity_writes(other) == []
    assert titles() == ["At the first service"]

    # The first service hiding the identity: said, and the login completes.
    sim.turn_hostile("hiddenIdentity", ADA)
    r = login(sim)
    assert (r.returncode, r.stderr) == (0, f"korvella: {withheld(x25519, folder.note_path(), (7, 8), noted)}\n")
    assert r.stdout.startswith(f"Logged in as {ADA} at {sim.url}.")
    assert titles() == ["At the first service"]
    sim.end_hostile()

    # The account deleted and made again there: said, and completed; the refusal's way out makes an identity.
    laptop = Machine(kv, tmp_path, "laptop")
    laptop.login()
    assert laptop.korvella("--yes", "account", "delete").returncode == 0
    sim.create_account(ADA, PASSWORD)
    r = login(sim)
    again = answered_as_another(x25519, folder.note_path(), (7, 8), noted, sim.account(ADA)["userId"])
    assert (r.returncode, r.stderr) == (0, f"korvella: {again}\n")
    assert titles() == []
    assert folder.korvella("auth", "logout", "--purge").returncode == 0
    r = login(sim)
    assert (r.returncode, r.stderr) == (0, "")
    assert sim.account(ADA)["publicKey"] is not None
