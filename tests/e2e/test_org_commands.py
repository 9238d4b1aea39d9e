"""The organization commands against the simulator: an organization founded here (its key
sealed to the founder and to a recovery phrase that really recovers it), members invited,
claimed, sealed and promoted, the key rotated with its projects re-keyed, a member removed
with the re-keying going on past a failing project, and the refusals and dry runs."""
import json
import os

import pytest

from auth_support import bearer, header, kv, paths  # noqa: F401
from org_support import (EARLY_NOTICE, EMAIL, MARK, NOT_A_TTY, NOTICE, PASSWORD, TESS, early_phrase, killed_at,
                         private_key, recover_org_key, recovery_grant, split_phrase_output)


@pytest.fixture
def accounts(sim, kv):
    for email in (EMAIL, MARK, TESS):
        sim.create_account(email, PASSWORD, sharingIdentity=True)
        kv.login(email=email)
    sim.clear_requests()
    return {email: sim.account(email)["userId"] for email in (EMAIL, MARK, TESS)}


def as_(kv, email, *args, input=None):
    """As one of the accounts logged in here (chosen by the environment: `--email` is also an option
    of `org member add` and `org invite create`)."""
    return kv.korvella(*args, input=input, extra_env={"KORVELLA_EMAIL": email})


def writes(sim):
    return [(m, p) for m, p in paths(sim.requests()) if m != "GET" and not p.startswith("/api/auth/")]


def found(kv, name="Acme"):
    r = as_(kv, EMAIL, "org", "add", "--json", input=name + "\n")
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


def ok_json(r):
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


def test_founding_prints_the_view_then_the_one_phrase_that_recovers_the_key(sim, kv, accounts):
    r = as_(kv, EMAIL, "org", "add", "--color", "teal", input="Acme\n")
    assert r.returncode == 0, r.stderr
    view, phrase = split_phrase_output(r.stdout)
    assert r.stderr == "applied.\n" + NOTICE
    assert list(view) == ["avatarColor", "avatarGlyph", "createdAt", "id", "isOwner", "keyEpoch", "name",
                          "ownerUserId"]
    assert (view["name"], view["isOwner"], view["keyEpoch"], view["avatarColor"], view["avatarGlyph"]) == \
        ("Acme", True, 0, "teal", None)
    org = sim.org(view["id"])
    assert recover_org_key(phrase, recovery_grant(org, 0)) == private_key(org, 0)
    for secret in (phrase, "Acme"):
        assert not sim.plaintext_sent(secret)["found"], secret
    # Only the avatar's colour was given: its glyph is sent as null.
    [avatar] = [json.loads(q["body"]) for q in sim.requests(path=f"/api/orgs/{view['id']}/avatar")]
    assert avatar == {"color": "teal", "glyph": None}

    listed = as_(kv, EMAIL, "org", "list")
    assert (listed.stdout, listed.stderr) == (f"Acme  [owner]  {view['id']}\n", "1 organization(s)\n")
    # With --json the phrase joins the object and nothing goes to standard error.
    again = as_(kv, EMAIL, "org", "add", "--json", input="Beta\n")
    created = ok_json(again)
    assert again.stderr == "" and len(created["recoveryPhrase"].split(" ")) == 12
    org = sim.org(created["id"])
    assert recover_org_key(created["recoveryPhrase"], recovery_grant(org, 0)) == private_key(org, 0)


def test_a_member_is_invited_claims_is_sealed_and_promoted(sim, kv, accounts):
    org_id = found(kv)["id"]
    invite = ok_json(as_(kv, EMAIL, "org", "invite", "create", org_id, "--email", f"  {MARK} "))
    assert invite == {"inviteId": invite["inviteId"], "note": "the invitee must sign up and claim; complete it "
                      "with `korvella org invite seal`", "orgId": org_id, "role": "Member"}
    [sent] = sim.org_invites(MARK)
    claim = as_(kv, MARK, "org", "invite", "claim", input=f"  {sent['token']}\n")
    assert ok_json(claim) == {"claimed": True, "note": "an admin must seal the invitation before the membership "
                              "becomes active", "orgId": org_id}
    assert sent["token"] not in claim.stdout + claim.stderr
    listed = as_(kv, EMAIL, "org", "invite", "list", org_id)
    assert listed.stdout.startswith(f"{invite['inviteId']}  [Member / claimed, awaiting seal]  expires ")

    sealed = ok_json(as_(kv, EMAIL, "org", "invite", "seal", "--json"))
    assert sealed == {"invites": [{"inviteId": invite["inviteId"], "orgId": org_id, "role": "Member",
                                   "sealed": True}]}
    # A plain member holds no organization key: the name stays sealed to them.
    seen = ok_json(as_(kv, MARK, "org", "get", org_id))
    assert (seen["name"], seen["__undecryptable"], seen["isOwner"]) == (None, ["name"], False)
    row = as_(kv, MARK, "org", "list")
    assert row.stdout == f"<encrypted>  [member]  {org_id}\n"

    promoted = ok_json(as_(kv, EMAIL, "org", "member", "role", org_id, accounts[MARK], "--role", "ADMIN "))
    assert (promoted["userId"], promoted["role"], promoted["hasPublishedKey"]) == (accounts[MARK], "Admin", True)
    # The key sealed to Mark on Olga's device opens with Mark's own identity.
    assert ok_json(as_(kv, MARK, "org", "get", org_id))["name"] == "Acme"
    members = as_(kv, EMAIL, "org", "member", "list", org_id)
    assert sorted(members.stdout.splitlines()) == sorted([f"ada  [Admin / Active]  {accounts[EMAIL]}",
                                                          f"mark  [Admin / Active]  {accounts[MARK]}"])


def test_an_admin_invitation_is_sealed_only_once_its_claimer_key_is_confirmed(sim, kv, accounts):
    org_id = found(kv)["id"]
    ok_json(as_(kv, EMAIL, "org", "invite", "create", org_id, "--email", TESS, "--role", " Admin"))
    [sent] = sim.org_invites(TESS)
    ok_json(as_(kv, TESS, "org", "invite", "claim", input=sent["token"]))
    # No terminal to confirm the claimer's key fingerprint, and no --yes: nothing is sealed.
    unconfirmed = ok_json(as_(kv, EMAIL, "org", "invite", "seal", "--org", org_id))
    [row] = unconfirmed["invites"]
    assert (row["sealed"], row["error"], row["role"]) == (False, NOT_A_TTY, "Admin")
    assert not sim.requests(path=f"/api/orgs/invites/{row['inviteId']}/seal")
    assert accounts[TESS] not in sim.org(org_id)["members"]
    # Another organization's filter selects nothing.
    assert ok_json(as_(kv, EMAIL, "org", "invite", "seal", "--org", org_id.upper(), "--yes")) == {"invites": []}

    sealed = ok_json(as_(kv, EMAIL, "org", "invite", "seal", "--yes"))
    assert sealed["invites"] == [{"inviteId": row["inviteId"], "orgId": org_id, "role": "Admin", "sealed": True}]
    assert sim.org(org_id)["members"][accounts[TESS]] == "Admin"
    assert ok_json(as_(kv, TESS, "org", "get", org_id))["name"] == "Acme"


def test_rotation_re_keys_the_projects_and_the_new_phrase_recovers_the_new_key(sim, kv, accounts):
    org_id = found(kv)["id"]
    ok_json(as_(kv, EMAIL, "org", "member", "add", org_id, "--email", MARK, "--role", "admin"))
    ok_json(as_(kv, EMAIL, "org", "member", "add", org_id, "--email", TESS))
    project = sim.create_org_project(org_id, name="Roadmap", shared=True,
                                     members=[{"email": TESS, "role": "editor"}])["record"]["id"]
    sim.clear_requests()
    r = as_(kv, EMAIL, "org", "rotate-key", org_id, "--yes", "--json")
    result = ok_json(r)
    phrase = result.pop("recoveryPhrase")
    # Everyone else the new keys went to: the other admin by account, the project's member by
    # address, with those this machine had never sealed to (Tess, who was added as a member). Ada's
    # own copy is not named.
    assert set(result.pop("recipientKeyFingerprints")) == {accounts[MARK], TESS}
    assert result.pop("recipientNames") == {accounts[MARK]: "mark"}  # the admin, by display name
    assert result.pop("firstSeenRecipients") == [TESS]
    assert result.pop("nonMemberRecipients") == []
    assert result == {"adminsResealed": 2, "finalized": True, "keyEpoch": 1, "orgId": org_id,
                      "note": "the previous organization key is purged; anyone not re-sealed above has lost access",
                      "projects": [{"epochAdvanced": 1, "gateResealed": True, "projectId": project, "reason": None,
                                    "rekeyed": True, "resealedTo": [TESS]}]}
    org = sim.org(org_id)
    assert recover_org_key(phrase, recovery_grant(org, 1)) == private_key(org, 1)
    assert {g["keyEpoch"] for g in org["grants"]} == {1}  # finalized: the old key is purged
    # The member who keeps access got the new project key; the other admin opens the new key.
    [advance] = [json.loads(q["body"]) for q in sim.requests(path=f"/api/sharing/resources/{project}/advance-epoch")]
    assert [m["memberEmail"] for m in advance["remainingMembers"]] == [TESS]
    # The organization key is opened once for the whole rotation, not once per project.
    assert len(sim.requests(path=f"/api/orgs/{org_id}/key-grants")) == 1
    assert ok_json(as_(kv, MARK, "org", "get", org_id))["name"] == "Acme"


def test_a_failed_finalize_still_prints_the_new_phrase_and_the_rows(sim, kv, accounts):
    org_id = found(kv)["id"]
    sim.add_fault(f"/api/orgs/{org_id}/rotate-key/finalize", status=503, json={"error": "purge unavailable"})
    r = as_(kv, EMAIL, "org", "rotate-key", org_id, "--yes")
    assert r.returncode == 1
    view, phrase = split_phrase_output(r.stdout)
    assert (view["finalized"], view["keyEpoch"], view["projects"]) == (False, 1, [])
    assert view["finalizeError"].startswith("api error 503")
    assert r.stderr.startswith(EARLY_NOTICE + phrase + "\napplied.\n" + NOTICE)
    assert r.stderr.splitlines()[-1].startswith("korvella: api error 503")
    org = sim.org(org_id)
    assert recover_org_key(phrase, recovery_grant(org, 1)) == private_key(org, 1)
    assert {g["keyEpoch"] for g in org["grants"]} == {0, 1}  # the old key is still there


def test_removing_a_member_re_keys_every_project_past_one_that_fails(sim, kv, accounts):
    org_id = found(kv)["id"]
    for email in (MARK, TESS):
        ok_json(as_(kv, EMAIL, "org", "member", "add", org_id, "--email", email))
    projects = [sim.create_org_project(org_id, name=name, shared=True,
                                       members=[{"email": MARK, "role": "editor"}, {"email": TESS, "role": "viewer"}]
                                       )["record"]["id"] for name in ("One", "Two")]
    sim.add_fault("/api/sharing/grants", method="GET", times=1, status=500, json={"error": "listing down"})
    r = as_(kv, EMAIL, "org", "member", "rm", org_id, accounts[MARK], "--yes", "--json")
    # The whole report is printed, then the project left behind fails the command, by name.
    assert r.returncode == 1
    assert r.stderr == (f"korvella: refused: the re-keying of project {projects[0]} did not finish (its row says "
                        "why); running the same command again finishes it\n")
    report = json.loads(r.stdout)
    rotation = report.pop("rotation")
    # Mark's grants on both projects go, the one whose re-key failed included.
    assert len(report.pop("deletedGrants")) == 2
    assert report == {"memberUserId": accounts[MARK], "orgId": org_id, "removed": True}
    assert (rotation["ran"], rotation["projectCount"], rotation["rotatedCount"]) == (True, 2, 1)
    failed, done = rotation["projects"]
    assert (failed["projectId"], failed["rotated"]) == (projects[0], False)
    assert failed["error"].startswith("api error 500")
    assert done == {"epochAdvanced": 1, "gateResealed": True, "projectId": projects[1], "resealedTo": [TESS],
                    "rotated": True}
    [advance] = [json.loads(q["body"]) for q in sim.requests(path=f"/api/sharing/resources/{projects[1]}/advance-epoch")]
    assert [m["memberEmail"] for m in advance["remainingMembers"]] == [TESS]
    assert accounts[MARK] not in sim.org(org_id)["members"]


def test_an_organization_project_holding_a_task_made_here_is_shared_and_its_member_reads_it(sim, kv, accounts):
    org_id = sim.create_org(EMAIL, name="Acme", members=[MARK])["record"]["id"]
    project = sim.create_org_project(org_id, name="Roadmap", shared=True)["record"]["id"]
    # Written here: under the organization project's own key, as every task of it is.
    made = ok_json(as_(kv, EMAIL, "--json", "task", "add", "--project", project, input="Draft the roadmap\n"))
    assert sim.task(made["id"])["sealedUnder"]["key"] == "resource"

    shared = ok_json(as_(kv, EMAIL, "--json", "share", "project", project, MARK, "--role", "viewer"))
    assert (shared["taskWraps"], shared["memberEmail"]) == (1, MARK)
    sim.control("PUT", f"/grants/{shared['id']}/status", {"status": "accepted"})
    listed = ok_json(as_(kv, MARK, "--json", "task", "list", "--project", project))
    assert [(t["title"], t["project"]) for t in listed] == [("Draft the roadmap", "Roadmap")]
    assert ok_json(as_(kv, EMAIL, "--json", "task", "get", made["id"]))["title"] == "Draft the roadmap"


@pytest.fixture
def team(sim, accounts):
    """Acme as its owner's device left it: Mark and Tess are members, and Ada's two projects
    share their keys with both of them, each project with a task."""
    org_id = sim.create_org(EMAIL, name="Acme", members=[MARK, TESS])["record"]["id"]
    projects = []
    for name in ("One", "Two"):
        project = sim.create_org_project(org_id, name=name, shared=True, members=[
            {"email": MARK, "role": "editor"}, {"email": TESS, "role": "editor"}])["record"]["id"]
        sim.add_tasks(EMAIL, tasks=[{"projectId": project, "content": {"title": f"{name} plan"}}])
        projects.append(project)
    sim.clear_requests()
    return org_id, projects


def assert_mark_is_cut_off(sim, kv, accounts, projects):
    """Every project is at a key that was sealed to Tess and never to Mark (the simulator opened
    each copy sent), and what Ada writes under it opens for Ada and Tess. Mark's grants went
    with his removal, so the service shows him none of the projects' tasks."""
    for n, project in enumerate(projects):
        epoch = max(sim.project(project)["epochs"])
        copies = sim.blobs(kind="sealedKey", resourceId=project)
        assert epoch >= 1 and all(c["opened"] for c in copies), copies
        assert {c["openedBy"]["member"] for c in copies if c["epoch"] == epoch} == {accounts[TESS]}
        assert accounts[MARK] not in {c["openedBy"]["member"] for c in copies}
        sim.add_tasks(EMAIL, tasks=[{"projectId": project, "content": {"title": f"Later {n}"}}])
    everything = {"One plan", "Two plan", "Later 0", "Later 1"}
    for email, seen in ((EMAIL, everything), (TESS, everything), (MARK, set())):
        listed = as_(kv, email, "--json", "task", "list")
        assert listed.returncode == 0, (email, listed.stderr)
        assert {t["title"] for t in json.loads(listed.stdout)} == seen, email


# Where a removal stops: after the service removed Mark (its answer lost, also on the resend a
# reused connection may get, or the process killed mid-sweep), or before, the project listing
# failing.
@pytest.mark.parametrize("stop", ["removal answer lost", "project listing fails", "killed re-keying"])
def test_a_removal_stopped_after_the_member_left_is_finished_by_running_it_again(sim, kv, accounts, team, stop):
    org_id, projects = team
    command = ("org", "member", "rm", org_id, accounts[MARK], "--yes", "--json")
    if stop == "killed re-keying":
        killed_at(sim, kv, EMAIL, f"/api/sharing/resources/{projects[1]}/advance-epoch", *command)
    else:
        if stop == "removal answer lost":
            sim.add_fault(f"/api/orgs/{org_id}/members/{accounts[MARK]}", lostAnswer=True, times=2)
        else:
            sim.add_fault("/api/projects/", status=500, json={"error": "listing down"})
        r = as_(kv, EMAIL, *command)
        assert (r.returncode, r.stdout) == (1, ""), r.stderr
        sim.clear_faults()
    # The projects are read before the removal, to name who receives their new keys: a listing
    # that fails stops the command with Mark still in.
    before_removal = stop == "project listing fails"
    assert (accounts[MARK] in sim.org(org_id)["members"]) == before_removal

    report = ok_json(as_(kv, EMAIL, *command))
    rotation = report.pop("rotation")
    assert len(report.pop("deletedGrants")) == 2
    # Once the service removed him, Mark is no member: the run finishes his removal, and says
    # that it removed nobody.
    assert report == dict({"memberUserId": accounts[MARK], "orgId": org_id},
                          **({"removed": True} if before_removal else
                             {"removed": False, "isMember": False, "finished": True}))
    assert (rotation["ran"], rotation["projectCount"], rotation["rotatedCount"]) == (True, 2, 2)
    assert_mark_is_cut_off(sim, kv, accounts, projects)


# What a sweep meets at its first project once the service removed Mark (or holds the new
# organization key): the project's key ring not read, so nothing is written for it; the
# advance's answer lost after the service applied it; the re-gate after an answered advance
# failing. The row says where the project is, the command prints every row and exits 1 naming
# it, and the same command run again finishes it.
SWEEP_STOPS = {
    "ring not read": ("GET", "/api/sharing/resource-keys/{p}/epochs", {"status": 500, "json": {"error": "down"}},
                      {}, False, 0),
    "advance answer lost": ("POST", "/api/sharing/resources/{p}/advance-epoch", {"lostAnswer": True},
                            {"epochAdvanced": 1, "gateResealed": False}, None, 1),
    "re-gate fails": ("PUT", "/api/orgs/resources/{p}/keys", {"after": 1, "status": 500, "json": {"error": "down"}},
                      {"epochAdvanced": 1, "gateResealed": False}, True, 1),
}
SWEEPS = [(command, stop) for command in ("member rm", "rotate-key") for stop in SWEEP_STOPS]


@pytest.mark.parametrize("command, stop", SWEEPS, ids=[f"{c}: {s}" for c, s in SWEEPS])
def test_a_sweep_that_stops_at_one_project_says_where_it_is_exits_1_and_finishes_on_a_rerun(
        sim, kv, accounts, team, command, stop):
    org_id, projects = team
    method, path, fault, row, rotated, epoch = SWEEP_STOPS[stop]
    if command == "rotate-key":
        ok_json(as_(kv, EMAIL, "org", "member", "rm", org_id, accounts[MARK], "--no-rotate", "--yes", "--json"))
        args, rotated_key = ("org", "rotate-key", org_id, "--yes", "--json"), "rekeyed"
    else:
        args, rotated_key = ("org", "member", "rm", org_id, accounts[MARK], "--yes", "--json"), "rotated"
    sim.add_fault(path.format(p=projects[0]), method=method, **fault)
    r = as_(kv, EMAIL, *args)
    sim.clear_faults()
    assert r.returncode == 1
    assert r.stderr.endswith(f"korvella: refused: the re-keying of project {projects[0]} did not finish (its row "
                             "says why); running the same command again finishes it\n"), r.stderr
    report = json.loads(r.stdout)
    rows = report["projects"] if command == "rotate-key" else report["rotation"]["projects"]
    stopped, done = rows
    assert stopped[rotated_key] is rotated and stopped["error"], stopped
    assert {k: stopped[k] for k in row} == row, stopped
    if command == "rotate-key":
        assert stopped.get("reason") is None and report["finalized"] is False  # not "a member owns it"
    assert (done["projectId"], done[rotated_key], done["gateResealed"]) == (projects[1], True, True)
    assert max(sim.project(projects[0])["epochs"]) == epoch
    # Every advance sent is noted until the command ends with nothing left.
    notes = os.path.join(kv.env["KORVELLA_CONFIG_DIR"], "org-key-advances.json")
    assert os.path.exists(notes)

    again = as_(kv, EMAIL, *(args[:-1] if command == "rotate-key" else args))
    assert again.returncode == 0, again.stderr
    assert not os.path.exists(notes)
    if command == "member rm":
        rotation = json.loads(again.stdout)["rotation"]
        assert (rotation["projectCount"], rotation["rotatedCount"]) == (2, 2)
    assert_mark_is_cut_off(sim, kv, accounts, projects)


def test_a_project_a_member_owns_is_a_note_of_the_rotation_and_no_error(sim, kv, accounts):
    org_id = sim.create_org(EMAIL, name="Acme", admins=[MARK], members=[TESS])["record"]["id"]
    mine = sim.create_org_project(org_id, name="Mine", members=[{"email": TESS, "role": "editor"}])["record"]["id"]
    marks = sim.create_org_project(org_id, email=MARK, name="Mark's")["record"]["id"]
    r = as_(kv, EMAIL, "org", "rotate-key", org_id, "--yes", "--json")
    # No re-run could re-key Mark's project from here: its row says why, and the rotation succeeds.
    result = ok_json(r)
    rows = {row["projectId"]: row for row in result["projects"]}
    assert (rows[mine]["rekeyed"], rows[mine]["reason"], "error" in rows[mine]) == (True, None, False)
    assert (rows[marks]["rekeyed"], rows[marks]["reason"], "error" in rows[marks]) == \
        (False, "this account cannot re-key that project (a member owns it)", False)
    # The old organization key is kept for Mark's project, and nothing was written for it.
    assert (result["finalized"], max(sim.project(mine)["epochs"]), max(sim.project(marks)["epochs"])) == (False, 1, 0)
    assert [(m, p) for m, p in writes(sim) if marks in p] == []


# Where a rotation stops once the service accepted the new key: killed while re-keying a project
# or while purging the old key, a project that fails, or the rotate request's answer lost.
@pytest.mark.parametrize("stop", ["killed re-keying", "killed purging", "a project fails", "rotate answer lost"])
def test_a_stopped_rotation_left_a_phrase_that_opens_the_key_and_running_it_again_completes(sim, kv, accounts,
                                                                                            team, stop):
    org_id, projects = team
    # Mark was removed without the re-keying: his project grants went with him, so the rotation
    # that cuts him off reaches only Tess.
    removed = ok_json(as_(kv, EMAIL, "org", "member", "rm", org_id, accounts[MARK], "--no-rotate", "--yes", "--json"))
    assert len(removed["deletedGrants"]) == 2
    command = ("org", "rotate-key", org_id, "--yes", "--json")
    advance = f"/api/sharing/resources/{projects[1]}/advance-epoch"
    if stop.startswith("killed"):
        path = advance if stop == "killed re-keying" else f"/api/orgs/{org_id}/rotate-key/finalize"
        out, err = killed_at(sim, kv, EMAIL, path, *command)
        # The only output the dead run left: the phrase that opens the organization's key now.
        assert out == "" and err == EARLY_NOTICE + early_phrase(err) + "\n"
        org = sim.org(org_id)
        assert recover_org_key(early_phrase(err), recovery_grant(org, 1)) == private_key(org, 1)
    elif stop == "a project fails":
        sim.add_fault(advance, status=500, json={"error": "advance down"})
        r = as_(kv, EMAIL, *command)
        assert r.returncode == 1 and r.stderr.endswith(
            f"korvella: refused: the re-keying of project {projects[1]} did not finish (its row says why); running "
            "the same command again finishes it\n")
        result = json.loads(r.stdout)
        [failed] = [row for row in result["projects"] if row["projectId"] == projects[1]]
        assert result["finalized"] is False and failed["error"].startswith("api error 500")
        assert early_phrase(r.stderr) == result["recoveryPhrase"]
    else:
        sim.add_fault(f"/api/orgs/{org_id}/rotate-key", method="POST", lostAnswer=True, times=2)
        r = as_(kv, EMAIL, *command)
        assert r.returncode == 1 and r.stdout == "" and EARLY_NOTICE not in r.stderr
        sim.clear_faults()
    assert sim.org(org_id)["record"]["currentOrgKeyEpoch"] == 1

    r = as_(kv, EMAIL, "org", "rotate-key", org_id, "--yes")
    assert r.returncode == 0, r.stderr
    result, phrase = split_phrase_output(r.stdout)
    assert (result["keyEpoch"], result["finalized"]) == (2, True)
    assert r.stderr == EARLY_NOTICE + phrase + "\napplied.\n" + NOTICE
    org = sim.org(org_id)
    assert {g["keyEpoch"] for g in org["grants"]} == {2}
    assert recover_org_key(phrase, recovery_grant(org, 2)) == private_key(org, 2)
    assert_mark_is_cut_off(sim, kv, accounts, projects)


def test_refusals_and_dry_runs_send_no_write(sim, kv, accounts):
    org_id = found(kv)["id"]
    sim.clear_requests()
    r = as_(kv, EMAIL, "org", "member", "add", org_id, "--email", MARK, "--role", " Owner ")
    assert (r.returncode, r.stderr) == (1, "korvella: refused: unknown organization role 'owner' (expected "
                                           "'admin' or 'member')\n")
    assert sim.requests() == []  # refused before the login
    for args in (("rm", org_id), ("leave", org_id), ("member", "role", org_id, accounts[MARK], "--role", "member"),
                 ("invite", "rm", "x"), ("billing", "downgrade", org_id), ("rotate-key", org_id)):
        r = as_(kv, EMAIL, "org", *args)
        assert (r.returncode, r.stdout, r.stderr) == (6, "", f"korvella: {NOT_A_TTY}\n"), args
    previews = {
        ("member", "rm", org_id, accounts[MARK], "--no-rotate"): ("remove_org_member", {
            "memberUserId": accounts[MARK], "orgId": org_id, "rotateProjects": False}),
        ("member", "add", org_id, "--email", "nobody@korvella.example", "--role", "admin"): ("add_org_member", {
            "memberEmail": "nobody@korvella.example", "orgId": org_id, "role": "Admin"}),
        ("leave", org_id): ("leave_org", {"orgId": org_id}),
        ("billing", "seats", org_id, "--seats", "3"): ("change_org_seats", {"orgId": org_id, "seats": 3}),
        ("avatar", org_id, "--glyph", "A", "--clear"): ("set_org_avatar", {"color": None, "glyph": None,
                                                                          "id": org_id}),
    }
    for args, (action, preview) in previews.items():
        r = as_(kv, EMAIL, "org", *args, "--dry-run")
        assert (r.returncode, json.loads(r.stdout)) == (0, preview), args
        assert r.stderr == f"[dry-run] {action} \u2014 not applied (re-run without --dry-run to apply):\n"
    rotation = ok_json(as_(kv, EMAIL, "org", "rotate-key", org_id, "--dry-run", "--json"))
    assert rotation["preview"] == {"adminsResealed": 1, "adminsWithoutPublishedKey": 0, "currentEpoch": 0,
                                   "newEpoch": 1, "note": "a new organization recovery phrase will be issued; "
                                   "the current one stops working", "orgId": org_id, "projectsToRegate": 0}
    assert writes(sim) == []
    r = as_(kv, EMAIL, "org", "billing", "seats", org_id, "--seats=-1", "--yes")
    assert (r.returncode, r.stderr) == (1, "korvella: refused: a seat count cannot be negative\n")
    r = as_(kv, MARK, "org", "rename", org_id, input="Mine\n")
    assert (r.returncode, r.stderr) == (1, "korvella: refused: the organization is unavailable to this session\n")
    r = as_(kv, EMAIL, "org", "leave", org_id, "--yes")  # the owner cannot leave: the service's answer
    assert r.returncode == 5 and r.stderr.startswith("korvella: api error 409")
    assert writes(sim) == [("DELETE", f"/api/orgs/{org_id}/membership")]


def test_rename_avatar_plan_and_billing(sim, kv, accounts):
    org_id = found(kv)["id"]
    renamed = ok_json(as_(kv, EMAIL, "org", "rename", org_id, input="Acme Ltd\n"))
    # The owner is shown as the listing shows it.
    assert (renamed["name"], renamed["isOwner"]) == ("Acme Ltd", True)
    avatar = ok_json(as_(kv, EMAIL, "org", "avatar", org_id, "--color", "plum"))
    assert (avatar["avatarColor"], avatar["avatarGlyph"], avatar["name"], avatar["isOwner"]) == \
        ("plum", None, "Acme Ltd", True)
    plan = ok_json(as_(kv, EMAIL, "org", "plan", org_id))
    assert list(plan) == ["billingLiveEnabled", "billingStatus", "canManage", "currentPeriodEnd", "hasSubscription",
                          "pendingSeats", "pendingSeatsEffectiveAt", "seats", "seatsRemaining", "seatsUsed",
                          "storageBytesLimit", "storageBytesUsed", "tier"]
    sim.clear_requests()
    seats = ok_json(as_(kv, EMAIL, "org", "billing", "seats", org_id, "--seats", "9", "--yes"))
    assert (seats["orgId"], seats["targetSeats"]) == (org_id, 9)
    [request] = sim.requests(path=f"/api/orgs/{org_id}/billing/seats")
    assert json.loads(request["body"]) == {"seats": 9}
    assert header(request, "Idempotency-Key")[0].startswith("cli-")
    checkout = ok_json(as_(kv, EMAIL, "org", "billing", "checkout", org_id))
    assert checkout["note"] == "open this link in a browser to complete the subscription"
    [request] = sim.requests(path=f"/api/orgs/{org_id}/billing/checkout")
    assert json.loads(request["body"]) == {}
