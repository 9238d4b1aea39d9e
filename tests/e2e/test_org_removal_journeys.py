"""Removing a member of an organization until the member reads nothing new, through the programs
with four accounts, each from a configuration folder of their own: Ada owns Acme and its project
Roadmap, Mark is an admin who owns no project, Vic is the member who goes, and Otto is an outsider
Ada shared Roadmap with on purpose. A removal that leaves Vic's grants live or a project at its
old key fails and says who finishes it; a rotation running beside a removal seals nothing to
Vic; Otto keeps every later key throughout. Eve, where she comes in, is a member whom an admin
removes: the row of each project another account owns names that owner's own removal (an owner
who is no admin is made one first), which, run as the row prints it, deletes every grant of hers
the owner gave and re-keys the owner's projects, also when run again after a stop. Also: a
removal whose read of the organization key fails stops before removing anyone, and a rotation's
roster leaves out the rotating account's own copy. Someone the member list no longer lists is never
reported removed by the run that finishes their removal. And an owner who is no admin shares as
before, while their revocation, their share that owes an advance and their removal are refused
before writing anything, naming the promotion after which the same commands go on."""
import base64
import json
import os
import pty
import select
import subprocess
import time

import pytest

from auth_support import kv  # noqa: F401
from org_support import as_typed, no_member_done, no_member_report, row_commands
from share_support import Person, accept
from trust_support import fingerprint

ADA, MARK = "ada@korvella.example", "mark@korvella.example"
VIC, OTTO = "vic@korvella.example", "otto@korvella.example"
EVE = "eve@korvella.example"
# The report of a removal finished for someone the member list no longer lists: nobody removed,
# no member, not "already removed", finished.
NO_MEMBER_FINISHED = (False, False, False, True)


class Acme:
    def __init__(self, sim, kv, tmp_path):
        self.sim, self.kv, self.tmp_path = sim, kv, tmp_path
        self.people = {email: Person(sim, kv, tmp_path, email) for email in (ADA, MARK, VIC, OTTO)}
        self.ids = {email: sim.account(email)["userId"] for email in self.people}
        self.org = sim.create_org(ADA, name="Acme", admins=[MARK], members=[VIC])["record"]["id"]
        made = sim.create_org_project(self.org, name="Roadmap", shared=True, members=[
            {"email": MARK, "role": "editor"}, {"email": VIC, "role": "editor"}])
        self.project = made["record"]["id"]
        [self.vic_grant] = [g["id"] for g in made["grants"] if g["memberId"] == self.ids[VIC]]
        accept(sim, self.people[ADA].applied("share", "project", self.project, OTTO, "--role", "viewer"))
        self.written = ["Kickoff"]
        self.write("Kickoff", record=False)

    def __getitem__(self, email):
        return self.people[email]

    def write(self, title, record=True):
        self.people[ADA].applied("task", "add", "--project", self.project, input=title + "\n")
        if record:
            self.written.append(title)

    def removal(self, email, *flags):
        return self.people[email].run("--json", "org", "member", "rm", self.org, self.ids[VIC], "--yes", *flags)

    def titles(self, email):
        r = self.people[email].run("--json", "task", "list")
        assert r.returncode == 0, (email, r.stderr)
        return {row["title"] for row in json.loads(r.stdout)}

    def readable(self, email):
        """The titles this person's listing opens: an organization member is listed the tasks of
        every organization project, and those it holds no key of are listed unreadable (exit 7)."""
        r = self.people[email].run("--json", "task", "list")
        assert r.returncode in (0, 7), (email, r.stderr)
        return {row["title"] for row in json.loads(r.stdout)} - {None}

    def epochs_sealed_to(self, email, project=None):
        return {c["epoch"] for c in self.sim.blobs(kind="sealedKey", resourceId=project or self.project)
                if (c.get("openedBy") or {}).get("member") == self.ids[email]}

    def assert_vic_is_cut_off_and_otto_reads_on(self, after):
        """What Ada writes from now on reaches Otto and Ada and not Vic, whose grant is gone and
        who never got the project's current key."""
        self.write(after)
        assert self.titles(OTTO) == self.titles(ADA) == set(self.written)
        assert not self.titles(VIC) & set(self.written)
        current = max(self.sim.project(self.project)["epochs"])
        assert current >= 1 and current not in self.epochs_sealed_to(VIC)
        assert self.epochs_sealed_to(OTTO) >= set(range(current + 1))
        assert self.ids[VIC] not in self.sim.org(self.org)["members"]

    def add_eve(self):
        """Eve, a member of Acme with an account and a machine of her own."""
        self.people[EVE] = Person(self.sim, self.kv, self.tmp_path, EVE)
        self.ids[EVE] = self.sim.account(EVE)["userId"]
        self.people[ADA].json("org", "member", "add", self.org, "--email", EVE)

    def follow(self, row, by):
        """Runs each command the row names as it is written, at a terminal that answers its
        question, each by whom `by` names for its subcommand ("rm", "role"). Answers the last
        (exit code, standard output, what the terminal showed)."""
        commands = row_commands(row["left"])
        assert commands, row
        for words in commands:
            code, out, seen = as_typed(self.people[by[words[2]]], words)
        return code, out, seen

    def owner_finishes(self):
        """Ada's own run of the removal, with --json: Vic is no member any more, so nobody is said
        removed, and standard error says what her run did instead."""
        finished = self.removal(ADA)
        assert finished.returncode == 0, finished.stderr
        assert finished.stderr == no_member_done(self.ids[VIC], self.org, [self.vic_grant], [self.project])
        report = json.loads(finished.stdout)
        assert (no_member_report(report), report["deletedGrants"]) == (NO_MEMBER_FINISHED, [self.vic_grant]), report
        [row] = report["rotation"]["projects"]
        assert (row["rotated"], sorted(row["resealedTo"]), "left" in row) == (True, sorted([MARK, OTTO]), False)
        assert report["rotation"]["nonMemberRecipients"] == [OTTO]
        return report


@pytest.fixture
def acme(sim, kv, tmp_path):
    return Acme(sim, kv, tmp_path)


def unfinished(acme):
    return (f"korvella: refused: the removal of {acme.ids[VIC]} is not finished on project {acme.project} (its row "
            "says what is left and who must finish it)\n")


def test_an_admin_who_owns_none_of_the_projects_names_the_owner_who_then_finishes(acme):
    r = acme.removal(MARK)
    assert (r.returncode, r.stderr) == (1, unfinished(acme)), r.stderr
    report = json.loads(r.stdout)
    assert (report["removed"], report["deletedGrants"]) == (True, [])
    [row] = report["rotation"]["projects"]
    ada = {"displayName": "ada", "userId": acme.ids[ADA]}
    assert (row["rotated"], row["owner"]) == (False, ada)
    assert row["left"] == (
        f"grants of {acme.ids[VIC]} stay live on this project and its key was not advanced; only the project's owner "
        f"ada ({acme.ids[ADA]}) can finish the removal, with `korvella org member rm {acme.org} {acme.ids[VIC]}`")
    # Out of the organization, Vic still reads through the grant Mark could not delete.
    acme.write("Between the two runs")
    assert "Between the two runs" in acme.titles(VIC)

    # Ada types the row's command: it says that Vic is no member and what it does about it.
    code, out, seen = acme.follow(row, by={"rm": ADA})
    assert code == 0, seen
    assert (f"{acme.ids[VIC]} is no member of organization {acme.org}; finishing their removal here:\n"
            f"  deletes grant {acme.vic_grant} on project {acme.project}\n"
            f"  re-keys project {acme.project}\n") in seen, seen
    assert f"Finish the removal of {acme.ids[VIC]} from organization {acme.org}? [y/N] " in seen
    assert no_member_done(acme.ids[VIC], acme.org, [acme.vic_grant], [acme.project]) in seen, seen
    finished = json.loads(out)
    assert (no_member_report(finished), finished["deletedGrants"]) == (NO_MEMBER_FINISHED, [acme.vic_grant]), finished
    [done] = finished["rotation"]["projects"]
    assert (done["rotated"], sorted(done["resealedTo"]), "left" in done) == (True, sorted([MARK, OTTO]), False)
    acme.assert_vic_is_cut_off_and_otto_reads_on("After the removal")
    # Nothing is left for Mark's machine to finish, and he owns no project: his own run again
    # is the service's 404.
    assert acme.removal(MARK).returncode == 4


def test_the_owners_removal_whose_grant_delete_fails_says_so_and_its_rerun_deletes_it(acme):
    acme.sim.add_fault(f"/api/sharing/grants/{acme.vic_grant}", method="DELETE", status=500,
                       json={"error": "grant store down"})
    r = acme.removal(ADA)
    assert (r.returncode, r.stderr) == (1, unfinished(acme)), r.stderr
    report = json.loads(r.stdout)
    [row] = report["rotation"]["projects"]
    assert (row["rotated"], sorted(row["resealedTo"]), "owner" in row) == (True, sorted([MARK, OTTO]), False)
    [failed] = report["grantDeleteErrors"]
    assert (failed["grantId"], failed["projectId"]) == (acme.vic_grant, acme.project)
    assert row["left"] == (f"grant {acme.vic_grant} of {acme.ids[VIC]} stays live: deleting it failed "
                           f"({failed['error']}); running the same command again deletes it")
    assert failed["error"].startswith("api error 500")

    # Run again on the same machine: the note it kept finds the removal done, and the grant goes.
    again = acme.removal(ADA)
    assert again.returncode == 0, again.stderr
    assert again.stderr == no_member_done(acme.ids[VIC], acme.org, [acme.vic_grant], [acme.project])
    finished = json.loads(again.stdout)
    assert (no_member_report(finished), finished["deletedGrants"]) == (NO_MEMBER_FINISHED, [acme.vic_grant])
    assert "grantDeleteErrors" not in finished
    acme.assert_vic_is_cut_off_and_otto_reads_on("After the removal")


def rotation_on_terminal(person, org, between):
    """Ada's `org rotate-key` with a terminal: once it asks, `between()` runs, then "y" goes in.
    Answers (exit code, standard output, what the terminal showed)."""
    master, slave = pty.openpty()
    env = dict(person.kv.env, **person.extra)
    proc = subprocess.Popen([os.environ.get("KORVELLA_BIN", "korvella"), "--json", "org", "rotate-key", org],
                            env=env, stdin=slave, stdout=subprocess.PIPE, stderr=slave, close_fds=True)
    os.close(slave)
    seen = b""
    try:
        deadline = time.monotonic() + 60
        while b"[y/N] " not in seen:
            assert time.monotonic() < deadline and proc.poll() is None, seen
            if select.select([master], [], [], 1)[0]:
                seen += os.read(master, 4096)
        between()
        os.write(master, b"y\n")
        out = proc.stdout.read()
        code = proc.wait(timeout=120)
        while select.select([master], [], [], 0.2)[0]:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        return code, out.decode(), seen.decode().replace("\r\n", "\n")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)


def test_a_removal_while_the_owners_rotation_asks_reaches_no_new_key_and_the_owner_finishes_it(acme):
    marks = []
    code, out, seen = rotation_on_terminal(acme[ADA], acme.org, lambda: marks.append(acme.removal(MARK)))
    # The question came before the removal: Vic was a member, Otto is not, Ada's own copy is unnamed.
    keys = {e: fingerprint(acme.sim.account(e)["publicKey"]["x25519PublicKey"]) for e in (MARK, VIC, OTTO)}
    assert (f"  Key fingerprint {keys[VIC]}: {VIC} (first seen)\n"
            f"  Key fingerprint {keys[OTTO]}: {OTTO} (not a member of the organization)\n") in seen, seen
    # Mark the admin is named by the address his grant on Roadmap reached him at, beside his id.
    assert f"Who receives the new keys of organization Acme ({acme.org}):\n" in seen
    assert f"  Key fingerprint {keys[MARK]}: {MARK} ({acme.ids[MARK]}) (first seen)\n" in seen, seen
    assert acme.ids[ADA] not in seen
    [mark] = marks
    assert (mark.returncode, mark.stderr) == (1, unfinished(acme)), mark.stderr

    # The rotation read the members again before its first advance and left Vic out.
    assert code == 0, seen
    result = json.loads(out)
    assert (result["finalized"], result["leftOutRecipients"], result["nonMemberRecipients"]) == (True, [VIC], [OTTO])
    assert VIC not in result["recipientKeyFingerprints"]
    [row] = result["projects"]
    assert (row["rekeyed"], sorted(row["resealedTo"])) == (True, sorted([MARK, OTTO]))
    assert 1 not in acme.epochs_sealed_to(VIC)

    acme.owner_finishes()
    acme.assert_vic_is_cut_off_and_otto_reads_on("After the removal")


def held_at(sim, path):
    deadline = time.monotonic() + 60
    while not any(h["path"] == path for h in sim.held()):
        assert time.monotonic() < deadline, ("never held", path, sim.held())
        time.sleep(0.02)


# Where Ada's rotation is held when Mark's removal of Vic lands: after it read the members again
# following its rotate request, about to re-key Roadmap; or with Roadmap re-keyed for Vic, at the
# finalize that purges the old key.
ROTATION_HELD_AT = {
    "the project's re-key": ("PUT", "/api/orgs/resources/{project}/keys"),
    "the finalize": ("POST", "/api/orgs/{org}/rotate-key/finalize"),
}


@pytest.mark.parametrize("step", ROTATION_HELD_AT)
def test_a_removal_that_lands_after_the_rotations_last_read_makes_it_name_the_member_and_fail(acme, step):
    # Mark cannot delete Ada's grants to Vic.
    method, path = ROTATION_HELD_AT[step]
    held = path.format(project=acme.project, org=acme.org)
    acme.sim.add_fault(held, method=method, hold="rotation")
    rotating = acme[ADA].start("--json", "org", "rotate-key", acme.org, "--yes")
    held_at(acme.sim, held)
    mark = acme.removal(MARK)
    assert (mark.returncode, mark.stderr) == (1, unfinished(acme)), mark.stderr
    acme.sim.release()
    out, err = rotating.communicate(timeout=120)

    vic = acme.ids[VIC]
    finish = f"`korvella org member rm {acme.org} {vic}` finishes their removal"
    assert rotating.returncode == 1, err
    assert err.endswith(f"korvella: refused: this rotation sealed new keys to someone who is no longer a member of "
                        f"organization {acme.org} when it ended; {VIC} ({vic}): {finish}\n"), err
    result = json.loads(out)
    assert result["removedRecipients"] == [{"userId": vic, "email": VIC, "finish": finish}]
    assert result["finalized"] is True
    [row] = result["projects"]
    assert (row["rekeyed"], VIC in row["resealedTo"]) == (True, True)

    # Ada follows the message.
    acme.owner_finishes()
    acme.assert_vic_is_cut_off_and_otto_reads_on("After the removal")


def test_an_admins_removal_of_a_member_without_a_grant_names_the_owners_removal_which_finishes_it(acme):
    # Eve is a member of Acme whom Ada never shared Roadmap with; as a member she may still have
    # copied its key through the organization's door.
    acme.add_eve()
    eve_id = acme.ids[EVE]
    r = acme[MARK].run("--json", "org", "member", "rm", acme.org, eve_id, "--yes")
    assert (r.returncode, r.stderr) == (1, (
        f"korvella: refused: the removal of {eve_id} is not finished on project {acme.project} (its row says what "
        "is left and who must finish it)\n")), r.stderr
    [row] = json.loads(r.stdout)["rotation"]["projects"]
    assert row["left"] == (
        f"this project's key was not advanced, and any grant of {eve_id} on it (which this account may not see) "
        f"stays live; only the project's owner ada ({acme.ids[ADA]}) can finish the removal, with "
        f"`korvella org member rm {acme.org} {eve_id}`")

    # Ada follows the row: the service answers 404 for Eve, and the command goes on to move the
    # project to a key Eve never had; everyone else reads on.
    code, out, seen = acme.follow(row, by={"rm": ADA})
    assert code == 0, seen
    assert (f"{eve_id} is no member of organization {acme.org}; finishing their removal here:\n"
            f"  re-keys project {acme.project}\n") in seen, seen
    assert no_member_done(eve_id, acme.org, [], [acme.project]) in seen, seen
    report = json.loads(out)
    assert (no_member_report(report), report["deletedGrants"]) == (NO_MEMBER_FINISHED, [])
    [done] = report["rotation"]["projects"]
    assert (done["rotated"], done["epochAdvanced"], sorted(done["resealedTo"])) == (True, 1, sorted([MARK, VIC, OTTO]))
    acme.write("After the re-key")
    assert set(acme.written) <= acme.titles(VIC) and set(acme.written) <= acme.titles(OTTO)
    assert not acme.titles(EVE) & set(acme.written)
    assert not acme.epochs_sealed_to(EVE) and max(acme.sim.project(acme.project)["epochs"]) == 1


def test_an_admin_with_no_share_names_the_owners_removal_which_deletes_every_grant_and_re_keys(acme):
    # Eve holds an organization member's grant on Plans, where Mark is no party, and a direct
    # grant on Roadmap that she never accepted, which no roster shows.
    acme.add_eve()
    eve_id, ada = acme.ids[EVE], acme[ADA]
    plans = acme.sim.create_org_project(acme.org, name="Plans", shared=True,
                                        members=[{"email": EVE, "role": "viewer"}])["record"]["id"]
    pending = ada.applied("share", "project", acme.project, EVE, "--role", "viewer")["id"]
    ada.applied("task", "add", "--project", plans, input="Plans kickoff\n")
    assert "Plans kickoff" in acme.readable(EVE)

    r = acme[MARK].run("--json", "org", "member", "rm", acme.org, eve_id, "--yes")
    assert r.returncode == 1 and r.stderr.startswith(f"korvella: refused: the removal of {eve_id} is not finished "
                                                     "on projects "), r.stderr
    rows = {row["projectId"]: row for row in json.loads(r.stdout)["rotation"]["projects"]}
    finish = f"`korvella org member rm {acme.org} {eve_id}`"
    unseen = (f"this project's key was not advanced, and any grant of {eve_id} on it (which this account may not "
              "see) stays live; only the project's owner")
    assert rows[acme.project]["left"] == f"{unseen} ada ({acme.ids[ADA]}) can finish the removal, with {finish}"
    # Plans' roster answers Mark 404: its owner and Eve's grant there are unknown, not absent.
    assert (rows[plans]["owner"], rows[plans]["left"]) == (None, (
        f"{unseen} can finish the removal, with {finish} (should they not be an admin, that command names what an "
        "admin must run first)"))
    [words] = row_commands(rows[plans]["left"])
    assert row_commands(rows[acme.project]["left"]) == [words]

    # Nothing is deleted without a yes: the answer no, then the dry run, which names it all.
    code, _, seen = as_typed(ada, words, answer=b"n\n")
    assert code == 1 and "korvella: aborted." in seen, seen
    preview = ada.json(*words, "--dry-run")["preview"]
    assert (preview["isMember"], sorted(preview["projectsToRekey"])) == (False, sorted([acme.project, plans]))
    grants = sorted(g["grantId"] for g in preview["grantsToDelete"])
    assert len(grants) == 2 and pending in grants
    assert max(acme.sim.project(plans)["epochs"]) == max(acme.sim.project(acme.project)["epochs"]) == 0
    assert "Plans kickoff" in acme.readable(EVE)

    code, out, seen = as_typed(ada, words)
    assert code == 0, seen
    assert f"  deletes grant {pending} on project {acme.project}\n" in seen, seen
    report = json.loads(out)
    assert (no_member_report(report), sorted(report["deletedGrants"])) == (NO_MEMBER_FINISHED, grants)
    assert [(row["rotated"], "left" in row) for row in report["rotation"]["projects"]] == [(True, False)] * 2
    assert EVE not in report["rotation"]["nonMemberRecipients"]

    # What Ada writes next opens for everyone who kept a grant, and under no key Eve ever had.
    ada.applied("task", "add", "--project", plans, input="Plans after\n")
    acme.write("Roadmap after")
    assert not acme.readable(EVE) & {"Plans kickoff", "Plans after", *acme.written}
    assert {"Roadmap after", "Plans after"} <= acme.titles(ADA)
    assert "Roadmap after" in acme.titles(OTTO) & acme.readable(MARK)
    for project in (plans, acme.project):
        assert max(acme.sim.project(project)["epochs"]) == 1 and 1 not in acme.epochs_sealed_to(EVE, project)


def test_the_owners_removal_stopped_after_its_grant_deletion_is_finished_by_running_it_again(acme):
    assert acme.removal(MARK).returncode == 1
    ada, advance = acme[ADA], f"/api/sharing/resources/{acme.project}/advance-epoch"
    note = os.path.join(ada.config, "pending-org-removals.json")
    for fault in ({"status": 500, "json": {"error": "advance down"}}, {"lostAnswer": True}):
        acme.sim.add_fault(advance, method="POST", **fault)
        acme.sim.clear_requests()
        r = acme.removal(ADA)
        acme.sim.clear_faults()
        assert r.returncode == 1 and r.stderr.endswith(
            f"korvella: refused: the re-keying of project {acme.project} did not finish (its row says why); running "
            "the same command again finishes it\n"), (fault, r.stderr)
        report = json.loads(r.stdout)
        [row] = report["rotation"]["projects"]
        assert row["error"] and no_member_report(report) == (False, False, False, False), row
        # Vic's grant went before the advance was sent; the note keeps the removal for the re-run.
        assert report["deletedGrants"] == ([acme.vic_grant] if "status" in fault else [])
        writes = [(q["method"], q["path"]) for q in acme.sim.requests() if q["method"] in ("DELETE", "POST")]
        assert writes[-1] == ("POST", advance) and ("DELETE", f"/api/orgs/{acme.org}/members/{acme.ids[VIC]}") in \
            writes[:-1], writes
        if "status" in fault:
            assert ("DELETE", f"/api/sharing/grants/{acme.vic_grant}") in writes[:-1], writes
        assert not acme.titles(VIC) & set(acme.written)
        with open(note, encoding="utf-8") as f:
            assert json.load(f) == {"pendingOrgRemovals": [
                {"account": ADA, "memberUserId": acme.ids[VIC], "orgId": acme.org}]}

    finished = acme.removal(ADA)
    assert finished.returncode == 0, finished.stderr
    [row] = json.loads(finished.stdout)["rotation"]["projects"]
    assert (row["rotated"], sorted(row["resealedTo"])) == (True, sorted([MARK, OTTO]))
    assert not os.path.exists(note)
    acme.assert_vic_is_cut_off_and_otto_reads_on("After the removal")


def test_an_owner_who_is_no_admin_is_made_one_by_the_rows_first_command_and_finishes_with_its_second(acme):
    # Mark's project was made while he was an admin, shared with Ada and Eve; Ada then demoted
    # him (he keeps the organization key he opened, which makes no admin of him).
    acme.add_eve()
    ada, mark, eve_id, mark_id = acme[ADA], acme[MARK], acme.ids[EVE], acme.ids[MARK]
    marks = acme.sim.create_org_project(acme.org, email=MARK, name="Mark's", shared=True, members=[
        {"email": ADA, "role": "editor"}, {"email": EVE, "role": "viewer"}])["record"]["id"]
    ada.json("org", "member", "role", acme.org, mark_id, "--role", "member", "--yes")
    mark.applied("task", "add", "--project", marks, input="Mark's plan\n")
    assert "Mark's plan" in acme.readable(EVE)

    r = ada.run("--json", "org", "member", "rm", acme.org, eve_id, "--yes")
    assert r.returncode == 1, r.stderr
    rows = {row["projectId"]: row for row in json.loads(r.stdout)["rotation"]["projects"]}
    assert (rows[acme.project]["rotated"], "left" in rows[acme.project]) == (True, False)
    promote = f"korvella org member role --role admin {acme.org} {mark_id}"
    finish = f"korvella org member rm {acme.org} {eve_id}"
    assert rows[marks]["left"] == (
        f"grants of {eve_id} stay live on this project and its key was not advanced; only the project's owner mark "
        f"({mark_id}) can finish the removal, and only as an admin: first an admin runs `{promote}`, then the owner "
        f"runs `{finish}`")

    # Mark's removal before the promotion says what to run first, and changes nothing.
    code, _, seen = as_typed(mark, finish.split()[1:])
    assert code == 1, seen
    assert (f"korvella: refused: {eve_id} is no member of organization {acme.org}; finishing their removal re-keys "
            f"the organization's project this account owns ({marks}), which needs the organization key, and only "
            f"admins hold it: an admin must first make this account one, with `{promote}`, and then this command run "
            "again finishes the removal") in seen.replace("\n", " "), seen
    assert max(acme.sim.project(marks)["epochs"]) == 0 and "Mark's plan" in acme.readable(EVE)

    code, out, seen = acme.follow(rows[marks], by={"role": ADA, "rm": MARK})
    assert code == 0, seen
    [row] = json.loads(out)["rotation"]["projects"]
    assert (row["projectId"], row["rotated"], row["resealedTo"]) == (marks, True, [ADA])
    mark.applied("task", "add", "--project", marks, input="Mark's next\n")
    assert "Mark's next" in acme.titles(ADA) and not acme.readable(EVE) & {"Mark's plan", "Mark's next"}
    assert max(acme.sim.project(marks)["epochs"]) == 1 and 1 not in acme.epochs_sealed_to(EVE, marks)


# GET /api/orgs/{id}/key-grants answered with an error or with something that does not decode
# is no answer about the key; a grant that is read and does not open is.
GARBLED_SEAL = base64.b64encode(bytes(range(80))).decode()
KEY_READS = {
    "answered 500": ({"status": 500, "json": {"error": "grants down"}}, (), 1),
    "not JSON": ({"status": 200, "body": "{\"grants\": ["}, (), 1),
    "a seal that does not open": ({"status": 200, "json": {"grants": [
        {"kind": "AdminSeal", "granteeUserId": "x", "sealedBlob": GARBLED_SEAL, "keyEpoch": 0}]}}, (), 0),
    "--no-rotate reads no key": ({"status": 500, "json": {"error": "grants down"}}, ("--no-rotate",), 0),
}


@pytest.mark.parametrize("case", KEY_READS)
def test_a_failed_read_of_the_organization_key_stops_before_the_removal(acme, case):
    fault, flags, code = KEY_READS[case]
    grants_path = f"/api/orgs/{acme.org}/key-grants"
    acme.sim.add_fault(grants_path, method="GET", **fault)
    acme.sim.clear_requests()
    r = acme.removal(ADA, *flags)
    acme.sim.clear_faults()
    assert r.returncode == code, r.stderr
    removed = acme.ids[VIC] not in acme.sim.org(acme.org)["members"]
    if code == 1:
        what = f"the removal of {acme.ids[VIC]} from organization {acme.org}"
        assert r.stderr.startswith(f"korvella: refused: {what} stopped at a failed read before writing anything ("), \
            r.stderr
        assert r.stderr.endswith("); running the same command again is safe\n"), r.stderr
        assert not removed and not [q for q in acme.sim.requests() if q["method"] == "DELETE"]
        again = acme.removal(ADA)
        assert again.returncode == 0, again.stderr
        assert json.loads(again.stdout)["rotation"]["rotatedCount"] == 1
        return
    report = json.loads(r.stdout)
    assert removed and report["removed"] is True
    if flags:
        assert report["rotation"] == {"ran": False, "reason": "skipped by --no-rotate"}
        assert not acme.sim.requests(path=grants_path) and not acme.sim.requests(path=f"/api/orgs/{acme.org}")
    else:
        assert report["rotation"] == {"ran": False, "reason": "this account does not hold the organization key; "
                                      "access is cut, but an admin who holds it must re-key the org's projects"}


# The rotation's roster names whoever else receives the new keys: the other admin by account,
# with the display name the member list gives beside it, never the rotating account's own copy,
# on an organization made here and on one seeded; the organization by its name.
@pytest.mark.parametrize("made", ["by org add", "seeded"])
def test_the_rotation_roster_leaves_out_this_accounts_own_copy(sim, kv, tmp_path, made):
    ada, mark = Person(sim, kv, tmp_path, ADA), Person(sim, kv, tmp_path, MARK)
    ids = {e: sim.account(e)["userId"] for e in (ADA, MARK)}
    if made == "seeded":
        org = sim.create_org(ADA, name="Acme", admins=[MARK])["record"]["id"]
    else:
        org = ada.json("org", "add", input="Acme\n")["id"]
        ada.json("org", "member", "add", org, "--email", MARK, "--role", "admin")
    mark_key = fingerprint(sim.account(MARK)["publicKey"]["x25519PublicKey"])
    first_seen = made == "seeded"  # sealing Mark's admin copy here pinned his key
    code, out, seen = rotation_on_terminal(ada, org, lambda: None)
    assert code == 0, seen
    assert (f"Who receives the new keys of organization Acme ({org}):\n"
            f"  Key fingerprint {mark_key}: mark ({ids[MARK]}){' (first seen)' if first_seen else ''}\n"
            f"Rotate organization {org}'s key?") in seen, seen
    assert ids[ADA] not in seen
    result = json.loads(out)
    assert result["recipientKeyFingerprints"] == {ids[MARK]: mark_key}
    assert result["recipientNames"] == {ids[MARK]: "mark"}
    assert result["firstSeenRecipients"] == ([ids[MARK]] if first_seen else [])
    assert result["adminsResealed"] == 2
    # Ada's own copy is sealed all the same: the new key opens for her.
    assert ada.json("org", "get", org)["name"] == "Acme"


def test_an_owner_who_is_no_admin_shares_as_before_and_is_told_the_promotion_before_a_revocation_or_removal(acme):
    # Mark's project was made while he was an admin, shared with Ada; Ada then demoted him. He
    # still owns it and opens the organization key, but only an admin writes the organization's
    # door that every advance of the project's key takes along, and only an admin removes members.
    ada, mark = acme[ADA], acme[MARK]
    mark_id, vic_id = acme.ids[MARK], acme.ids[VIC]
    marks = acme.sim.create_org_project(acme.org, email=MARK, name="Mark's", shared=True,
                                        members=[{"email": ADA, "role": "editor"}])["record"]["id"]
    ada.json("org", "member", "role", acme.org, mark_id, "--role", "member", "--yes")

    # A share that advances no key goes on as before, and Otto reads.
    grant = mark.applied("share", "project", marks, OTTO, "--role", "viewer")
    accept(acme.sim, grant)
    mark.applied("task", "add", "--project", marks, input="Mark's plan\n")
    assert "Mark's plan" in acme.titles(OTTO)

    promote = f"`korvella org member role --role admin {acme.org} {mark_id}`"
    revoke = ("--json", "share", "revoke", grant["id"], "--yes")
    acme.sim.clear_requests()
    r = mark.run(*revoke)
    assert (r.returncode, r.stdout) == (1, ""), r.stderr
    assert r.stderr == (
        f"korvella: refused: project {marks} belongs to organization {acme.org}, of which this account is no admin: "
        "an advance of the project's key takes the organization's door to the new key along, which only an admin "
        f"may write; first an admin runs {promote}, then this account runs the same command again; the revocation "
        f"stopped before anything changed: grant {grant['id']} was not deleted, so {OTTO} keeps access to project "
        f"{marks} until the revocation completes. Once that is resolved, revoke grant {grant['id']} again to "
        "complete it\n"), r.stderr
    removal = mark.run("--json", "org", "member", "rm", acme.org, vic_id, "--yes")
    assert (removal.returncode, removal.stdout) == (1, ""), removal.stderr
    refused, answer = removal.stderr.split(" (api error 403: ", 1)
    assert refused == f"korvella: refused: the service refused to remove {vic_id} from organization {acme.org}"
    assert answer.endswith(
        "only an admin of the organization may do this\"}), and nothing was removed: only an admin of the "
        f"organization removes its members; first an admin runs {promote}, then this account runs the same "
        "command again\n"), removal.stderr
    # Nothing was written but the removal the service refused.
    assert [(q["method"], q["path"]) for q in acme.sim.requests() if q["method"] != "GET"] == [
        ("DELETE", f"/api/orgs/{acme.org}/members/{vic_id}")]
    assert vic_id in acme.sim.org(acme.org)["members"] and max(acme.sim.project(marks)["epochs"]) == 0
    assert "Mark's plan" in acme.titles(OTTO)

    # Ada runs the promotion both name, as written; then each of Mark's commands, run again, goes on.
    [words] = row_commands(r.stderr)
    assert row_commands(removal.stderr) == [words]
    assert ada.run(*words).returncode == 0
    revoked = json.loads(mark.run(*revoke).stdout)
    assert (revoked["rotated"], revoked["keyEpoch"]) == (True, 1), revoked
    mark.applied("task", "add", "--project", marks, input="Mark's next\n")
    assert "Mark's next" in acme.titles(ADA) and not acme.titles(OTTO) & {"Mark's plan", "Mark's next"}
    assert 1 not in acme.epochs_sealed_to(OTTO, marks)
    # Roadmap is Ada's to finish, as for any admin who owns none of it; Mark's own is re-keyed.
    again = mark.run("--json", "org", "member", "rm", acme.org, vic_id, "--yes")
    assert again.returncode == 1 and again.stderr == unfinished(acme), again.stderr
    rows = {row["projectId"]: row for row in json.loads(again.stdout)["rotation"]["projects"]}
    assert (rows[marks]["rotated"], rows[marks]["resealedTo"]) == (True, [ADA])
    assert vic_id not in acme.sim.org(acme.org)["members"]

    # A revocation of his as an admin stopped before its advance; demoted again, his share, which
    # must first make that advance, is refused before writing anything, naming the same promotion.
    grant = mark.applied("share", "project", marks, OTTO, "--role", "viewer")
    accept(acme.sim, grant)
    acme.sim.add_fault(f"/api/sharing/resources/{marks}/advance-epoch", method="POST", status=500,
                       json={"error": "advance down"})
    assert mark.run("share", "revoke", grant["id"], "--yes").returncode == 1
    acme.sim.clear_faults()
    ada.json("org", "member", "role", acme.org, mark_id, "--role", "member", "--yes")
    acme.sim.clear_requests()
    share = ("share", "project", marks, OTTO, "--role", "viewer")
    refused = mark.run(*share)
    assert refused.returncode == 1 and promote in refused.stderr, refused.stderr
    assert refused.stderr.startswith(f"korvella: refused: the key of project {marks} still owes the advance of the "
                                     f"revocation of grant {grant['id']}"), refused.stderr
    assert not [q for q in acme.sim.requests() if q["method"] != "GET"]
    assert row_commands(refused.stderr) == [words]
    assert ada.run(*words).returncode == 0
    accept(acme.sim, mark.applied(*share))
    mark.applied("task", "add", "--project", marks, input="Mark's last\n")
    assert "Mark's last" in acme.titles(OTTO)
    assert max(acme.sim.project(marks)["epochs"]) == 3 and 3 in acme.epochs_sealed_to(OTTO, marks)
