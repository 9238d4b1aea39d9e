"""Who an organization project's new key reaches, through the programs with four accounts, each
from a configuration folder of their own: Ada owns Acme and its project, Mark and Tess are
members, and Olga is someone Ada shared the project with on purpose. A rotation and a removal
seal the new key to everyone the project is shared with, Olga included; the removed member's
grants go with the removal, so no later rotation reaches him; and an id that is no member is
said to be none, its removal without re-keying being the service's 404. A member's task without a
key of its own stays under the project's key when the project is shared (again), in an
organization project and in a personal one, and a direct share of it is refused."""
import json
import os

import pytest

from auth_support import kv  # noqa: F401
from org_support import MARK, TESS, no_member_done, no_member_report
from share_support import Person, accept

ADA, OLGA = "ada@korvella.example", "olga@korvella.example"


@pytest.fixture
def acme(sim, kv, tmp_path):
    """The four people; Acme with Mark and Tess as members; its project Roadmap shared with
    both members by the service's seed and with Olga by Ada's `share project`, and one task."""
    people = {email: Person(sim, kv, tmp_path, email) for email in (ADA, MARK, TESS, OLGA)}
    org_id = sim.create_org(ADA, name="Acme", members=[MARK, TESS])["record"]["id"]
    project = sim.create_org_project(org_id, name="Roadmap", shared=True, members=[
        {"email": MARK, "role": "editor"}, {"email": TESS, "role": "editor"}])["record"]["id"]
    accept(sim, people[ADA].applied("share", "project", project, OLGA, "--role", "viewer"))
    people[ADA].applied("task", "add", "--project", project, input="Kickoff\n")
    ids = {email: sim.account(email)["userId"] for email in people}
    return people, ids, org_id, project


def titles(person):
    r = person.run("--json", "task", "list")
    return r.returncode, {row["title"] for row in json.loads(r.stdout)}


def epochs_sealed_to(sim, user_id, project):
    """The key epochs of the project whose key the simulator saw sealed to this account."""
    return {c["epoch"] for c in sim.blobs(kind="sealedKey", resourceId=project)
            if (c.get("openedBy") or {}).get("member") == user_id}


def test_the_outsider_keeps_every_later_task_and_the_removed_member_gets_none(sim, acme):
    people, ids, org_id, project = acme
    ada, mark, tess, olga = (people[e] for e in (ADA, MARK, TESS, OLGA))

    rotated = ada.json("org", "rotate-key", org_id, "--yes")
    [row] = rotated["projects"]
    assert (row["rekeyed"], row["epochAdvanced"], row["gateResealed"]) == (True, 1, True)
    assert sorted(row["resealedTo"]) == sorted([MARK, TESS, OLGA])
    ada.applied("task", "add", "--project", project, input="After the rotation\n")
    assert titles(olga) == (0, {"Kickoff", "After the rotation"})

    report = ada.json("org", "member", "rm", org_id, ids[MARK], "--yes")
    [row] = report["rotation"]["projects"]
    assert (row["rotated"], row["epochAdvanced"], row["gateResealed"]) == (True, 2, True)
    assert sorted(row["resealedTo"]) == sorted([TESS, OLGA])
    assert len(report["deletedGrants"]) == 1 and "grantDeleteErrors" not in report, report
    ada.applied("task", "add", "--project", project, input="After the removal\n")

    # A later rotation reaches the people the project is shared with, and not Mark.
    again = ada.json("org", "rotate-key", org_id, "--yes")
    [row] = again["projects"]
    assert (row["epochAdvanced"], sorted(row["resealedTo"])) == (3, sorted([TESS, OLGA]))
    ada.applied("task", "add", "--project", project, input="After the second rotation\n")

    everything = {"Kickoff", "After the rotation", "After the removal", "After the second rotation"}
    for person in (ada, tess, olga):
        assert titles(person) == (0, everything), person.email
    assert epochs_sealed_to(sim, ids[OLGA], project) >= {0, 1, 2, 3}
    # Mark got the key of epoch 1 (a member still), never a later one; his grant went with the
    # removal, so the service no longer shows him the project at all.
    assert max(epochs_sealed_to(sim, ids[MARK], project)) == 1
    code, seen = titles(mark)
    assert code == 0 and not seen & everything, seen


def test_a_mistyped_member_id_is_named_no_member_never_removed_and_without_re_keying_is_the_services_404(sim, acme):
    people, ids, org_id, project = acme
    ada = people[ADA]
    sim.clear_requests()
    typo = ids[MARK][:-1] + ("0" if ids[MARK][-1] != "0" else "1")
    # Nobody of that id is a member: the dry run says so and names what the removal would do
    # here, as for someone another admin removed, and writes nothing.
    preview = ada.json("org", "member", "rm", org_id, typo, "--dry-run")["preview"]
    assert preview == {
        "grantsToDelete": [], "isMember": False, "memberUserId": typo, "orgId": org_id, "projectsToRekey": [project],
        "rotateProjects": True, "note": f"{typo} is no member of organization {org_id}: this deletes the grants to "
        "them named here and re-keys each project named here to the grants still live, since they may have copied "
        "its key while they were a member"}
    # Without the re-keying there is nothing to finish: the service's 404.
    r = ada.run("org", "member", "rm", org_id, typo, "--yes", "--no-rotate")
    assert (r.returncode, r.stdout) == (4, ""), r.stderr
    assert r.stderr.startswith("korvella: api error 404"), r.stderr
    assert [(q["method"], q["path"]) for q in sim.requests() if q["method"] != "GET"] == [
        ("DELETE", f"/api/orgs/{org_id}/members/{typo}")]
    assert max(sim.project(project)["epochs"]) == 0
    # The note made before the DELETE is gone with the 404: running it again is the same 404.
    assert not os.path.exists(os.path.join(ada.config, "pending-org-removals.json"))
    again = ada.run("org", "member", "rm", org_id, typo, "--yes", "--no-rotate")
    assert again.returncode == 4, again.stderr

    # With the re-keying, Ada's project goes to a new key as after any removal (the id may be a
    # former member's, who may have copied its key), and nobody is said to be removed: Mark stays
    # a member and reads on.
    r = ada.run("--json", "org", "member", "rm", org_id, typo, "--yes")
    assert r.returncode == 0, r.stderr
    assert r.stderr == no_member_done(typo, org_id, [], [project])
    report = json.loads(r.stdout)
    assert no_member_report(report) == (False, False, False, True)
    [row] = report["rotation"]["projects"]
    assert (row["rotated"], row["epochAdvanced"], sorted(row["resealedTo"])) == (True, 1, sorted([MARK, TESS, OLGA]))
    assert ids[MARK] in sim.org(org_id)["members"]
    ada.applied("task", "add", "--project", project, input="After the typo\n")
    assert titles(people[MARK]) == (0, {"Kickoff", "After the typo"})


def test_a_removal_whose_answer_was_lost_is_finished_from_another_machine(sim, kv, acme, tmp_path):
    people, ids, org_id, project = acme
    ada, mark = people[ADA], people[MARK]
    command = ("--json", "org", "member", "rm", org_id, ids[MARK], "--yes")
    sim.add_fault(f"/api/orgs/{org_id}/members/{ids[MARK]}", lostAnswer=True, times=2)
    r = ada.run(*command)
    assert (r.returncode, r.stdout) == (1, ""), r.stderr
    sim.clear_faults()
    assert ids[MARK] not in sim.org(org_id)["members"]

    # Ada's laptop never noted the removal; Mark is no member any more, so the command finishes
    # it there: it deletes his grant on the project and re-keys it, and says nobody was removed.
    laptop = dict(ada.extra, KORVELLA_CONFIG_DIR=str(tmp_path / "ada-laptop"))
    finished = kv.korvella(*command, extra_env=laptop)
    assert finished.returncode == 0, finished.stderr
    report = json.loads(finished.stdout)
    assert (no_member_report(report), report["rotation"]["rotatedCount"]) == ((False, False, False, True), 1)
    assert finished.stderr == no_member_done(ids[MARK], org_id, report["deletedGrants"], [project])
    assert len(report["deletedGrants"]) == 1
    [row] = report["rotation"]["projects"]
    assert sorted(row["resealedTo"]) == sorted([TESS, OLGA])
    assert not epochs_sealed_to(sim, ids[MARK], project) & {1}
    # With his grant deleted he is still no member: a third run deletes nothing and re-keys
    # the project once more, sealing nothing to him.
    third = kv.korvella(*command, extra_env=laptop)
    assert third.returncode == 0, third.stderr
    again = json.loads(third.stdout)
    assert (no_member_report(again), again["deletedGrants"]) == ((False, False, False, True), [])
    assert third.stderr == no_member_done(ids[MARK], org_id, [], [project])
    [row] = again["rotation"]["projects"]
    assert (row["epochAdvanced"], sorted(row["resealedTo"])) == (2, sorted([TESS, OLGA]))
    assert not epochs_sealed_to(sim, ids[MARK], project) & {1, 2}
    code, seen = titles(mark)
    assert code == 0 and "Kickoff" not in seen


def member_task_refusal(task, project, why):
    return (f"korvella: refused: task {task} is another member's {why}, so it cannot be shared on its own; everyone "
            f"project {project} is shared with reads it\n")


def test_a_members_task_without_a_key_of_its_own_stays_under_the_projects_key_when_the_project_is_shared(sim, acme):
    people, ids, org_id, project = acme
    ada, mark, olga = people[ADA], people[MARK], people[OLGA]
    marks = mark.applied("task", "add", "--project", project, input="Mark's plan\n")["id"]

    # Only its owner gives a task a key of its own: a direct share of Mark's is refused before any write.
    sim.clear_requests()
    r = ada.run("share", "task", marks, OLGA)
    assert (r.returncode, r.stderr) == (1, member_task_refusal(
        marks, project, "and has no key of its own: only its owner can give it one")), r.stderr
    assert [q["path"] for q in sim.requests() if q["method"] != "GET" and "read-materials" not in q["path"]] == []

    # Olga's grant revoked and the project shared with her again: Mark's task stays under the
    # project's key, which she reads it through.
    [grant] = [g for g in ada.json("share", "grants") if g.get("memberEmail") == OLGA]
    ada.applied("--yes", "share", "revoke", grant["id"])
    shared = ada.applied("--yes", "share", "project", project, OLGA, "--role", "viewer")
    assert (shared["keyEpoch"], shared["taskWraps"]) == (1, 1)
    accept(sim, shared)
    assert sim.task(marks)["sealedUnder"] == {"key": "resource", "resourceId": project, "epoch": 0}
    mark.applied("task", "add", "--project", project, input="Mark's next\n")
    assert titles(olga) == (0, {"Kickoff", "Mark's plan", "Mark's next"})

    # The same in a personal project of Ada's: Mark's task there has no key of its own either.
    home = sim.create_project(ADA, name="Home", shared=True, members=[
        {"email": MARK, "role": "editor", "status": "accepted"}])["record"]["id"]
    [chores] = sim.add_tasks(MARK, tasks=[{"projectId": home, "keyMode": "project", "content": {"title": "Chores"}}])
    ada.applied("task", "add", "--project", home, input="Ada's errand\n")
    # What Mark adds there himself has a key of its own, of which Ada holds no copy.
    groceries = mark.applied("task", "add", "--project", home, input="Groceries\n")["id"]
    r = ada.run("share", "task", chores["id"], OLGA)
    assert (r.returncode, r.stderr) == (1, member_task_refusal(
        chores["id"], home, "and has no key of its own: only its owner can give it one")), r.stderr
    r = ada.run("share", "task", groceries, OLGA)
    assert (r.returncode, r.stderr) == (1, member_task_refusal(
        groceries, home, "task, and this account holds no copy of its key")), r.stderr
    shared = ada.applied("share", "project", home, OLGA, "--role", "viewer")
    assert shared["taskWraps"] == 2
    accept(sim, shared)
    assert titles(olga)[1] >= {"Chores", "Ada's errand", "Groceries"}
