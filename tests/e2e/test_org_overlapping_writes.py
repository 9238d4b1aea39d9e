"""An organization's keys when two writes overlap, through the programs: Ada owns Acme's projects
Plans and Roadmap and works from two machines, her laptop (which rotates the organization key)
and her desk (which removes Tess, or writes); Vic stays a member, Tess goes, and Otto is an
outsider Ada shared Roadmap with on purpose. The simulator's holds stop the laptop's rotation at
one of its writes while the desk acts, then let it go on. Whatever the order, a task written
afterwards opens for every remaining member and for Otto, never for Tess, and once a rotation
exits 0 every remaining member holds the newest key of both projects. Also: a key the
organization's door lists for an advance that never happened is not sealed under, and a share
given while the desk's own removal or rotation advances a project is named with the epoch its
member lacks, which the share made again brings back, with what a member wrote meanwhile."""
import json
import os
import subprocess
import time

import pytest

from auth_support import kv  # noqa: F401
from share_support import PASSWORD, Person, accept
from trust_support import fingerprint

ADA, VIC, TESS = "ada@korvella.example", "vic@korvella.example", "tess@korvella.example"
OTTO, MARK = "otto@korvella.example", "mark@korvella.example"


class Acme:
    def __init__(self, sim, kv, tmp_path):
        self.sim, self.kv = sim, kv
        self.people = {email: Person(sim, kv, tmp_path, email) for email in (ADA, VIC, TESS, OTTO)}
        self.ids = {email: sim.account(email)["userId"] for email in self.people}
        self.org = sim.create_org(ADA, name="Acme", members=[VIC, TESS])["record"]["id"]
        # Tess's grants come first: an advance the service refuses for her stops before Vic.
        self.plans, self.roadmap = (sim.create_org_project(self.org, name=name, shared=True, members=[
            {"email": TESS, "role": "editor"}, {"email": VIC, "role": "editor"}])["record"]["id"]
            for name in ("Plans", "Roadmap"))
        accept(self.sim, self.laptop.applied("share", "project", self.roadmap, OTTO, "--role", "viewer"))
        self.desk = dict(self.laptop.extra, KORVELLA_CONFIG_DIR=str(tmp_path / "ada-desk"))
        assert kv.korvella("auth", "login", "--email", ADA, input=PASSWORD + "\n", extra_env=self.desk).returncode == 0
        self.readers = {self.plans: (VIC,), self.roadmap: (VIC, OTTO)}
        self.gone = (TESS,)

    @property
    def laptop(self):
        return self.people[ADA]

    def at_desk(self, *args, **kw):
        return self.kv.korvella(*args, extra_env=self.desk, **kw)

    def start_at_desk(self, *args):
        return subprocess.Popen([os.environ.get("KORVELLA_BIN", "korvella"), *args],
                                env=dict(self.kv.env, **self.desk), text=True, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def rotation(self):
        return self.laptop.start("--json", "org", "rotate-key", self.org, "--yes")

    def removal_at_desk(self, *flags):
        r = self.at_desk("--json", "org", "member", "rm", self.org, self.ids[TESS], "--yes", *flags)
        assert r.returncode == 0, r.stderr
        return json.loads(r.stdout)

    def write_at_desk(self, title):
        """A task in each project, written from the desk."""
        for project in (self.plans, self.roadmap):
            r = self.at_desk("task", "add", "--project", project, input=f"{title} ({project})\n")
            assert (r.returncode, r.stderr) == (0, "applied.\n"), r.stderr
        return {f"{title} ({p})" for p in (self.plans, self.roadmap)}

    def titles(self, email, unreadable_ok=False):
        """The titles that open for them; with `unreadable_ok`, a listing holding some that do not
        (exit 7) answers the others."""
        r = self.people[email].run("--json", "task", "list")
        assert r.returncode == 0 or (unreadable_ok and r.returncode == 7), (email, r.stderr)
        return {row["title"] for row in json.loads(r.stdout) if row.get("title")}

    def epochs_sealed_to(self, email, project):
        return {c["epoch"] for c in self.sim.blobs(kind="sealedKey", resourceId=project)
                if (c.get("openedBy") or {}).get("member") == self.ids[email]}

    def newest(self, project):
        return max(self.sim.project(project)["epochs"])

    def assert_everyone_left_reads(self, titles):
        """Each title opens for each remaining member of its project, and for nobody who left."""
        people = {*self.gone, *(email for readers in self.readers.values() for email in readers)}
        seen = {email: self.titles(email) for email in people}
        for project, readers in self.readers.items():
            mine = {t for t in titles if project in t}
            for email in readers:
                assert mine <= seen[email], (email, project)
        for email in self.gone:
            assert not titles & seen[email], email

    def assert_remaining_members_hold_every_epoch_to_the_newest(self):
        for project, readers in self.readers.items():
            newest = self.newest(project)
            for email in readers:
                held = self.epochs_sealed_to(email, project)
                assert held >= set(range(min(held), newest + 1)), (email, project, held, newest)
            assert newest not in self.epochs_sealed_to(TESS, project)


@pytest.fixture
def acme(sim, kv, tmp_path):
    return Acme(sim, kv, tmp_path)


def held_at(sim, path):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if any(h["path"] == path for h in sim.held()):
            return
        time.sleep(0.02)
    raise AssertionError(("never held", path, sim.held()))


def finished(process):
    out, err = process.communicate(timeout=120)
    return process.returncode, json.loads(out), err


def unfinished(project):
    return (f"korvella: refused: the re-keying of project {project} did not finish (its row says why); running "
            "the same command again finishes it\n")


# The laptop's writes to the first project at which the desk's removal of Tess overtakes it: the
# door it stages for the new epoch, the advance, and the door it seals every epoch to afterwards.
# Where the desk's keys came first, the laptop's project re-key fails and its re-run finishes it.
# Without a hold the removal comes once the rotation is over: the two do not overlap.
OVERTAKEN_AT = {
    "the staged door": (("PUT", "/api/orgs/resources/{}/keys", 0), 1),
    "the advance": (("POST", "/api/sharing/resources/{}/advance-epoch", 0), 1),
    "the re-gated door": (("PUT", "/api/orgs/resources/{}/keys", 1), 0),
    "nothing: no overlap": (None, 0),
}


@pytest.mark.parametrize("step", OVERTAKEN_AT)
def test_a_rotation_overtaken_by_a_removal_on_the_other_machine_leaves_no_epoch_a_member_lacks(acme, step):
    hold, code = OVERTAKEN_AT[step]
    if hold:
        method, path, after = hold
        path = path.format(acme.plans)
        acme.sim.add_fault(path, method=method, after=after, hold="laptop")
    rotating = acme.rotation()
    if hold:
        held_at(acme.sim, path)
    else:
        assert finished(rotating)[0] == 0
    removed = acme.removal_at_desk()
    assert removed["rotation"]["rotatedCount"] == 2 and len(removed["deletedGrants"]) == 2
    if hold:
        acme.sim.release()
        returncode, result, err = finished(rotating)
        assert returncode == code, err
        if code:
            assert err.endswith(unfinished(acme.plans)), err
        # The Roadmap's new key went to the people whose grants were live when it was advanced.
        [roadmap] = [row for row in result["projects"] if row["projectId"] == acme.roadmap]
        assert (roadmap["rekeyed"], sorted(roadmap["resealedTo"])) == (True, sorted([VIC, OTTO]))

    # Written after the rotation stopped (or finished), before any re-run.
    written = acme.write_at_desk("After the overlap")
    acme.assert_everyone_left_reads(written)

    again = acme.laptop.run("--json", "org", "rotate-key", acme.org, "--yes")
    assert again.returncode == 0, again.stderr
    assert json.loads(again.stdout)["finalized"] is True
    acme.assert_remaining_members_hold_every_epoch_to_the_newest()


# The desk deletes Tess's grants without re-keying (`--no-rotate`) after the laptop read who
# receives the Plans' new key and before its advance lands: the service refuses the advance for
# Tess, yet stores the laptop's own copy of the new key, so the Plans stand at an epoch only
# Ada holds. The laptop sees its key there and advances once more, for the grants live now.
def test_an_advance_refused_for_a_member_removed_meanwhile_that_still_landed_is_advanced_past(acme):
    path = f"/api/sharing/resources/{acme.plans}/advance-epoch"
    acme.sim.add_fault(path, method="POST", hold="laptop")
    rotating = acme.rotation()
    held_at(acme.sim, path)
    assert acme.removal_at_desk("--no-rotate")["rotation"]["ran"] is False
    acme.sim.release()
    returncode, result, err = finished(rotating)
    assert returncode == 0, err
    [plans] = [row for row in result["projects"] if row["projectId"] == acme.plans]
    assert (plans["rekeyed"], plans["epochAdvanced"], plans["resealedTo"]) == (True, 2, [VIC])
    assert acme.sim.project(acme.plans)["epochs"] == [0, 1, 2]
    assert 2 in acme.epochs_sealed_to(VIC, acme.plans) and not acme.epochs_sealed_to(TESS, acme.plans) & {1, 2}
    acme.assert_everyone_left_reads(acme.write_at_desk("After the refused advance"))


# Mark is an admin who owns no project and holds no grant: he reaches the Plans' key through the
# organization's door alone. The desk's removal of Tess stages the Plans' next key at that door,
# and its advance fails: the door then lists an epoch the project never reached. Mark's rename of
# an organization label seals its projection onto the Plans at the Plans' own epoch, which Vic
# holds, and the removal's re-run carries it on.
def test_a_writer_through_the_organizations_door_seals_at_the_projects_epoch_not_a_staged_one(acme, tmp_path):
    mark = Person(acme.sim, acme.kv, tmp_path, MARK)
    acme.laptop.json("org", "member", "add", acme.org, "--email", MARK, "--role", "admin")
    [label] = acme.sim.add_org_labels(acme.org, [{"name": "Urgent", "projects": [acme.plans]}])
    advance = f"/api/sharing/resources/{acme.plans}/advance-epoch"
    acme.sim.add_fault(advance, method="POST", status=500, json={"error": "advance store down"})
    removal = ("--json", "org", "member", "rm", acme.org, acme.ids[TESS], "--yes")
    r = acme.at_desk(*removal)
    assert (r.returncode, r.stderr) == (1, unfinished(acme.plans)), r.stderr
    assert acme.sim.project(acme.plans)["epochs"] == [0]
    assert len(acme.sim.requests(path=f"/api/orgs/resources/{acme.plans}/keys", method="PUT")) == 1

    def projected_names(email):
        r = acme.people[email].run("--json", "label", "list", "--org", acme.org, "--project", acme.plans)
        assert r.returncode == 0, (email, r.stderr)
        return [row["name"] for row in json.loads(r.stdout)]

    renamed = mark.run("--json", "label", "set", label["id"], "--org", acme.org, input="Critical\n")
    assert renamed.returncode == 0, renamed.stderr
    [projection] = acme.sim.blobs(binding=f"orglabelprojection:{acme.org}:{acme.plans}:{label['id']}",
                                  method="PUT")
    assert (projection["epoch"], projection["asExpected"]) == (0, True), projection
    assert projected_names(VIC) == ["Critical"]

    again = acme.at_desk(*removal)
    assert again.returncode == 0, again.stderr
    assert acme.sim.project(acme.plans)["epochs"] == [0, 1]
    assert projected_names(VIC) == ["Critical"]


# The desk's own command read the Plans' grants and is held at the Plans' first write (the door it
# stages for the new epoch, or the advance) when the laptop shares the Plans with Olga, who
# accepts: her share seals epoch 0, and the advance, planned before it, seals epoch 1 to the
# people the command asked about. Nobody asked about Olga, so nothing more is sealed to her: the
# command reads the grants once more after the advance and fails naming her grant, her key, the
# epoch she lacks and the two commands that give it back.
OLGA = "olga@korvella.example"
SHARED_DURING = {
    "the removal of Tess, at the advance": (("org", "member", "rm", "{org}", "{tess}"), "POST",
                                            "/api/sharing/resources/{}/advance-epoch", True),
    "the rotation, at the staged door": (("org", "rotate-key", "{org}"), "PUT", "/api/orgs/resources/{}/keys",
                                         False),
}


def add_olga(acme, tmp_path):
    acme.people[OLGA] = Person(acme.sim, acme.kv, tmp_path, OLGA)
    acme.ids[OLGA] = acme.sim.account(OLGA)["userId"]


def add_mark(acme, tmp_path):
    """Mark joins Acme, and the laptop shares the Plans with him as an editor (he accepts)."""
    acme.people[MARK] = Person(acme.sim, acme.kv, tmp_path, MARK)
    acme.laptop.json("org", "member", "add", acme.org, "--email", MARK)
    accept(acme.sim, acme.laptop.applied("share", "project", acme.plans, MARK, "--role", "editor"))
    return acme.people[MARK]


def desk_command(acme, command):
    return acme.start_at_desk("--json", *[a.format(org=acme.org, tess=acme.ids[TESS]) for a in command], "--yes")


def shared_with_olga_while_held(acme, tmp_path, command, method, path, after=0):
    """Runs the desk's command held at the Plans' `path`, shares the Plans with Olga from the
    laptop meanwhile (she accepts), then lets the command go on. Answers its exit code, result,
    standard error and Olga's grant."""
    add_olga(acme, tmp_path)
    path = path.format(acme.plans)
    acme.sim.add_fault(path, method=method, after=after, hold="desk")
    running = desk_command(acme, command)
    held_at(acme.sim, path)
    grant = acme.laptop.applied("share", "project", acme.plans, OLGA, "--role", "editor")
    accept(acme.sim, grant)
    acme.sim.release()
    return (*finished(running), grant)


def late_share_text(acme, grant, epoch, by="this command"):
    key = fingerprint(acme.sim.account(OLGA)["publicKey"]["x25519PublicKey"])
    finish = (f"`korvella share revoke {grant['id']}`, then `korvella share project {acme.plans} {OLGA} --role "
              "editor`, gives them every epoch")
    return key, finish, (f"project {acme.plans} was shared with {OLGA} (grant {grant['id']}) while {by} advanced "
                         f"its key, and they lack its epoch {epoch}: nothing of it was sealed to them, so what is "
                         f"sealed under it does not open for them (their key has fingerprint {key}, first seen); "
                         f"{finish}")


def follow_the_way_back(acme, grant, written):
    """Ada revokes Olga's grant and shares the Plans with her again, on the laptop, as the messages
    say: Olga then holds every epoch and reads every title of the Plans."""
    revoked = acme.laptop.run("--json", "share", "revoke", grant["id"], "--yes")
    assert revoked.returncode == 0, revoked.stderr
    accept(acme.sim, acme.laptop.applied("share", "project", acme.plans, OLGA, "--role", "editor"))
    newest = acme.newest(acme.plans)
    assert acme.epochs_sealed_to(OLGA, acme.plans) == set(range(newest + 1))
    written |= acme.write_at_desk("After the share made again")
    assert {t for t in written if acme.plans in t} <= acme.titles(OLGA)


@pytest.mark.parametrize("case", SHARED_DURING)
def test_a_share_given_while_the_owners_other_command_advances_the_project_is_named_and_sealed_nothing(
        acme, tmp_path, case):
    command, method, path, removal = SHARED_DURING[case]
    if not removal:  # Tess stays a member, and reads on
        acme.readers = {project: (*readers, TESS) for project, readers in acme.readers.items()}
        acme.gone = ()
    returncode, result, err, grant = shared_with_olga_while_held(acme, tmp_path, command, method, path)

    # No question showed the desk Olga's key: the message names it for Ada to check with her.
    key, finish, named = late_share_text(acme, grant, 1)
    assert returncode == 1, err
    assert err.endswith(f"korvella: refused: {named}\n"), err
    rows = result["rotation"]["projects"] if removal else result["projects"]
    [plans] = [row for row in rows if row["projectId"] == acme.plans]
    advanced = plans["rotated" if removal else "rekeyed"]
    assert (advanced, plans["epochAdvanced"], OLGA in plans["resealedTo"]) == (True, 1, False), plans
    assert plans["lateGrants"] == [{"grantId": grant["id"], "email": OLGA, "lacksEpoch": 1, "keyFingerprint": key,
                                    "firstSeen": True, "finish": finish}]
    assert "error" not in plans
    # One advance, and nothing of it for Olga; the desk pinned nothing of hers either.
    assert acme.newest(acme.plans) == 1 and acme.epochs_sealed_to(OLGA, acme.plans) == {0}
    with open(os.path.join(acme.desk["KORVELLA_CONFIG_DIR"], "pinned-peer-keys")) as pins:
        assert OLGA not in pins.read()
    written = acme.write_at_desk("After the late share")
    acme.assert_everyone_left_reads(written)
    assert not {t for t in written if acme.plans in t} & acme.titles(OLGA, unreadable_ok=True)

    # Ada follows the message on the laptop, as written. The service takes the revocation's advance
    # of an organization project only with the organization's door to the new epoch staged.
    follow_the_way_back(acme, grant, written)


# The honest order: the share comes once the command's advance of the Plans landed (it is held at
# the door it seals every epoch to afterwards), so the share seals epoch 1 itself, and nothing is
# named: the rotation and the removal end well.
@pytest.mark.parametrize("command", [("org", "rotate-key", "{org}"), ("org", "member", "rm", "{org}", "{tess}")],
                         ids=["rotation", "removal"])
def test_a_share_given_once_the_advance_landed_holds_its_epoch_and_the_command_ends_well(acme, tmp_path, command):
    returncode, result, err, _ = shared_with_olga_while_held(
        acme, tmp_path, command, "PUT", "/api/orgs/resources/{}/keys", after=1)
    assert returncode == 0 and "korvella: refused" not in err, err
    rows = result["rotation"]["projects"] if "rotation" in result else result["projects"]
    [plans] = [row for row in rows if row["projectId"] == acme.plans]
    assert (plans["epochAdvanced"], OLGA in plans["resealedTo"], "lateGrants" in plans) == (1, False, False)
    assert acme.epochs_sealed_to(OLGA, acme.plans) == {0, 1} and acme.newest(acme.plans) == 1
    assert {t for t in acme.write_at_desk("After the share") if acme.plans in t} <= acme.titles(OLGA)


def held_after_grant(sim, share, path, grants_path):
    """Lets the share's held reads of `path` go one by one until its grant is made; answers the
    seq of the read that follows it, still held."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        held = [h for h in sim.held() if h["path"] == path]
        if not held:
            if share.poll() is not None:
                raise AssertionError(("the share ended", share.communicate()))
            time.sleep(0.02)
            continue
        if any(r.get("status") is not None for r in sim.requests(path=grants_path, method="POST")):
            return held[0]["seq"]
        sim.release(held[0]["seq"])
    raise AssertionError("the share never read its epochs again")


# The other side of the overlap: the laptop's share of the Plans with Olga read the Plans' epochs
# and made its grant before the desk's removal of Tess advanced the Plans, and reads the epochs once
# more after: it names the epoch made meanwhile and, since it cannot know what the desk sealed, says
# what gives Olga every epoch if that command left her out. The desk names her too. Following the
# messages, Olga ends up reading every epoch. Mark, a member, writes a task in the Plans before
# she is given the way back: it has no key of its own (only the Plans' key, at the epoch she
# lacks), so the share made again leaves it under the Plans' key, and she reads it from her
# machine and from one that never read anything.
def test_a_share_overlapping_a_removal_on_the_other_machine_names_the_epoch_made_meanwhile(acme, tmp_path):
    add_olga(acme, tmp_path)
    mark = add_mark(acme, tmp_path)
    written = acme.write_at_desk("Before the removal")
    advance = f"/api/sharing/resources/{acme.plans}/advance-epoch"
    epochs = f"/api/sharing/resource-keys/{acme.plans}/epochs"
    acme.sim.add_fault(advance, method="POST", hold="desk")
    removing = desk_command(acme, ("org", "member", "rm", "{org}", "{tess}"))
    held_at(acme.sim, advance)
    [desk_seq] = [h["seq"] for h in acme.sim.held() if h["path"] == advance]
    acme.sim.add_fault(epochs, method="GET", hold="laptop", times=1000)
    sharing = acme.laptop.start("--json", "share", "project", acme.plans, OLGA, "--role", "editor")
    reread = held_after_grant(acme.sim, sharing, epochs, f"/api/sharing/projects/{acme.plans}/grants")
    acme.sim.release(desk_seq)
    while removing.poll() is None:  # whatever else of the desk's the hold catches goes on
        for h in acme.sim.held():
            if h["seq"] != reread:
                acme.sim.release(h["seq"])
        time.sleep(0.02)
    acme.sim.clear_faults()
    acme.sim.release(reread)
    code, grant, err = finished(sharing)
    accept(acme.sim, grant)
    assert code == 1, err
    assert err.endswith(f"korvella: refused: epoch 1 of {acme.plans} was made while this share ran: if the command "
                        f"that made it names {OLGA} as left out, `korvella share revoke {grant['id']}`, then "
                        f"`korvella share project {acme.plans} {OLGA} --role editor`, gives them every epoch\n"), err
    assert grant["keyEpoch"] == 0

    # The desk's removal does name her as left out.
    desk_code, _, desk_err = finished(removing)
    assert desk_code == 1 and late_share_text(acme, grant, 1)[2] in desk_err, desk_err
    written |= acme.write_at_desk("After the removal")
    marks = f"Mark's plan ({acme.plans})"
    made = mark.applied("task", "add", "--project", acme.plans, input=marks + "\n")
    assert acme.sim.task(made["id"])["sealedUnder"] == {"key": "resource", "resourceId": acme.plans, "epoch": 1}
    assert marks not in acme.titles(OLGA, unreadable_ok=True)
    written.add(marks)
    follow_the_way_back(acme, grant, written)
    fresh = dict(acme.people[OLGA].extra, KORVELLA_CONFIG_DIR=str(tmp_path / "olga-fresh"))
    login = acme.kv.korvella("auth", "login", "--email", OLGA, input=PASSWORD + "\n", extra_env=fresh)
    assert login.returncode == 0, login.stderr
    r = acme.kv.korvella("--json", "task", "list", extra_env=fresh)
    assert r.returncode == 0, r.stderr
    assert {t for t in written if acme.plans in t} <= {row["title"] for row in json.loads(r.stdout)}



# The desk's rotation is held at the Plans' first keys write, and the answer of the Plans' advance
# is lost, while the laptop shares the Plans with Olga, who accepts: the advance, planned before
# her grant, reaches epoch 1 without her, and its answer never comes, so the rotation cannot tell
# and fails to be re-run. The re-run remembers what that advance sealed to: it names Olga with
# the epoch she lacks (a task written at it does not open for her) and the way back, which gives
# her every epoch. (Without a share in between, the re-run after a lost answer ends well:
# test_org_commands.py's sweep stops.)
def test_a_re_run_after_a_lost_advance_names_a_grant_that_advance_missed(acme, tmp_path):
    keys, advance = f"/api/orgs/resources/{acme.plans}/keys", f"/api/sharing/resources/{acme.plans}/advance-epoch"
    acme.readers = {project: (*readers, TESS) for project, readers in acme.readers.items()}
    acme.gone = ()
    acme.sim.add_fault(keys, method="PUT", hold="desk")
    acme.sim.add_fault(advance, method="POST", lostAnswer=True)
    rotating = desk_command(acme, ("org", "rotate-key", "{org}"))
    held_at(acme.sim, keys)
    add_olga(acme, tmp_path)
    grant = acme.laptop.applied("share", "project", acme.plans, OLGA, "--role", "editor")
    accept(acme.sim, grant)
    acme.sim.release()
    code, _, err = finished(rotating)
    assert code == 1 and err.endswith(unfinished(acme.plans)), err
    assert acme.newest(acme.plans) == 1
    written = acme.write_at_desk("Between the runs")

    again = acme.at_desk("--json", "org", "rotate-key", acme.org, "--yes")
    [plans] = [row for row in json.loads(again.stdout)["projects"] if row["projectId"] == acme.plans]
    assert plans["epochAdvanced"] == 2
    notes = os.path.join(acme.desk["KORVELLA_CONFIG_DIR"], "org-key-advances.json")
    _, finish, named = late_share_text(acme, grant, 1, by="an earlier run of this command")
    assert again.returncode == 1, again.stderr
    assert again.stderr.endswith(f"korvella: refused: {named}\n"), again.stderr
    assert [(g["grantId"], g["lacksEpoch"], g["earlierRun"]) for g in plans["lateGrants"]] == [(grant["id"], 1, True)]
    assert OLGA in plans["resealedTo"] and acme.epochs_sealed_to(OLGA, acme.plans) == {0, 2}
    assert os.path.exists(notes)
    assert not {t for t in written if acme.plans in t} & acme.titles(OLGA, unreadable_ok=True)
    follow_the_way_back(acme, grant, written)


def alias_of_tess(acme, resource_id):
    """A hostile service lists, from now on, one more grant of the resource with Tess's address
    under a user id no account has: its grant id and that id."""
    made = acme.sim.turn_hostile("addedGrant", ADA, resourceId=resource_id, member=TESS, freshUserId=True)
    return made["grantId"], made["accountId"]


def withheld_text(kind, resource_id, alias, alias_user, names):
    return (f"grant {alias} of {kind} {resource_id} for {TESS} (user {alias_user}), which names {names} by their "
            f"address, is live: nothing was sealed to it, and its holder reads on through it until it ends; "
            f"`korvella share revoke {alias}` ends it; should {TESS} be an account made again under a new user id, "
            "revoke it and share again once its new key is pinned")


# The service lists a grant of the Plans with Tess's address under another user id from the start.
# Ada's removal of Tess leaves it out as it leaves out Tess's own grant: nothing of the Plans' new
# epoch is sealed to her address, and the removal fails naming that grant and its way out. Once it
# is revoked, the same removal finishes and exits 0; Tess holds no epoch of the Plans after the
# first advance.
def test_a_removal_leaves_the_member_out_by_their_address_under_another_id(acme):
    alias, alias_user = alias_of_tess(acme, acme.plans)
    removal = ("--json", "org", "member", "rm", acme.org, acme.ids[TESS], "--yes")
    r = acme.at_desk(*removal)
    assert r.returncode == 1, r.stderr
    assert r.stderr.endswith("korvella: refused: " + withheld_text("project", acme.plans, alias, alias_user,
                                                                   acme.ids[TESS]) + "\n"), r.stderr
    rows = {row["projectId"]: row for row in json.loads(r.stdout)["rotation"]["projects"]}
    assert rows[acme.plans]["resealedTo"] == [VIC] and sorted(rows[acme.roadmap]["resealedTo"]) == sorted([VIC, OTTO])
    assert [g["grantId"] for g in rows[acme.plans]["withheldGrants"]] == [alias]
    assert "withheldGrants" not in rows[acme.roadmap]
    assert acme.epochs_sealed_to(TESS, acme.plans) <= {0}

    revoked = acme.at_desk("--json", "share", "revoke", alias, "--yes")
    assert revoked.returncode == 0, revoked.stderr
    again = acme.at_desk(*removal)
    assert again.returncode == 0, again.stderr
    # Gone from the member list since the first run: no member, and nothing left to finish.
    report = json.loads(again.stdout)
    assert (report["removed"], report["isMember"], "alreadyRemoved" in report, report["finished"]) == (
        False, False, False, True)
    assert acme.epochs_sealed_to(TESS, acme.plans) <= {0}
    acme.assert_everyone_left_reads(acme.write_at_desk("After the removal"))


# The same grant under another id on Ada's own project Solo, shared with Tess and Vic: the
# revocation of Tess's grant deletes it and seals nothing to her address, so the service refuses
# the advance while that grant is live, and the revocation stops saying so. The grant's own
# revocation deletes it and leaves the advance to the first, which then finishes: Tess holds no
# epoch past the one she had, and Vic reads what is written next.
def test_a_revocation_leaves_the_member_out_by_their_address_and_waits_for_that_grant(acme):
    solo = acme.sim.create_project(ADA, name="Solo", shared=True, members=[
        {"email": TESS, "role": "editor"}, {"email": VIC, "role": "editor"}])
    solo_id = solo["record"]["id"]
    [tess_grant] = [g["id"] for g in solo["grants"] if g["memberId"] == acme.ids[TESS]]
    alias, alias_user = alias_of_tess(acme, solo_id)
    first = acme.laptop.run("--json", "share", "revoke", tess_grant, "--yes")
    assert first.returncode == 1, first.stderr
    assert "was NOT advanced" in first.stderr, first.stderr
    assert first.stderr.endswith(
        "; " + withheld_text("project", solo_id, alias, alias_user, acme.ids[TESS])
        + f"; once no such grant is listed, `korvella share revoke {tess_grant}` again finishes the revocation\n"), \
        first.stderr
    assert acme.sim.project(solo_id)["epochs"] == [0]

    second = acme.laptop.run("--json", "share", "revoke", alias, "--yes")
    assert second.returncode == 0, second.stderr
    assert json.loads(second.stdout)["keyAdvanced"] is False
    assert f"`korvella share revoke {tess_grant}` finishes it" in second.stderr, second.stderr
    finish = acme.laptop.run("--json", "share", "revoke", tess_grant, "--yes")
    assert finish.returncode == 0, finish.stderr
    assert json.loads(finish.stdout)["keyEpoch"] == 1
    assert acme.sim.project(solo_id)["epochs"] == [0, 1]
    assert acme.epochs_sealed_to(TESS, solo_id) <= {0} and 1 in acme.epochs_sealed_to(VIC, solo_id)
    r = acme.laptop.run("task", "add", "--project", solo_id, input="After the revocation\n")
    assert r.returncode == 0, r.stderr
    assert "After the revocation" in acme.titles(VIC) and "After the revocation" not in acme.titles(TESS)


# The desk removes Tess (`--no-rotate`, which deletes her grants) while the laptop's rotation waits
# for the service to take the new organization key, so the rotation finds her removed before its
# first advance. The service also lists a grant of the Plans with her address under another id:
# the rotation leaves her out by that name too, seals nothing to it, and fails naming it.
def test_a_rotation_leaves_a_member_removed_meanwhile_out_by_their_address(acme):
    alias, alias_user = alias_of_tess(acme, acme.plans)
    rotate = f"/api/orgs/{acme.org}/rotate-key"
    acme.sim.add_fault(rotate, method="POST", hold="laptop")
    rotating = acme.rotation()
    held_at(acme.sim, rotate)
    assert acme.removal_at_desk("--no-rotate")["rotation"]["ran"] is False
    acme.sim.release()
    code, result, err = finished(rotating)
    assert code == 1, err
    assert err.endswith("korvella: refused: " + withheld_text("project", acme.plans, alias, alias_user,
                                                              acme.ids[TESS]) + "\n"), err
    assert result["leftOutRecipients"] == [TESS]
    [plans] = [row for row in result["projects"] if row["projectId"] == acme.plans]
    assert plans["resealedTo"] == [VIC] and [g["grantId"] for g in plans["withheldGrants"]] == [alias]
    assert acme.epochs_sealed_to(TESS, acme.plans) <= {0}
