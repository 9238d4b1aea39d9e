"""Sharing tasks and projects from the command line with a second account and an agent:
the member reads what was shared, a role change re-signs the role, a revocation advances
the key so that what is written afterwards is out of the ex-member's reach, refusals with
their texts and exit codes, and dry runs that send nothing."""
import base64
import json

import nacl.exceptions
import pytest

import reference_client as ref
from reference_client import call, login
from task_cli_support import EMAIL, PASSWORD, NO_TTY, applied, dry_run, never_sent, output, sealed, writes  # noqa: F401
from auth_support import kv  # noqa: F401

MEMBER = "mark@korvella.example"


@pytest.fixture
def owner(sim, kv):
    sim.create_account(EMAIL, PASSWORD, sharingIdentity=True)
    kv.login()
    kv.env["KORVELLA_PASSWORD"] = PASSWORD
    return kv


@pytest.fixture
def mark(sim):
    return sim.create_account(MEMBER, PASSWORD, sharingIdentity=True)


@pytest.fixture
def member(kv, tmp_path, owner, mark):
    """Runs `korvella` as Mark, from his own configuration."""
    extra = {"KORVELLA_CONFIG_DIR": str(tmp_path / "mark"), "KORVELLA_EMAIL": MEMBER, "KORVELLA_PASSWORD": PASSWORD}

    def run(*args, **kw):
        return kv.korvella(*args, extra_env=extra, **kw)
    return run


@pytest.fixture
def launch(sim, owner):
    """Ada's private project with two tasks, the first with a subtask; answers its id and tasks."""
    project = sim.create_project(EMAIL, name="Launch")["record"]["id"]
    first, second = sim.add_tasks(EMAIL, tasks=[{"projectId": project, "content": {"title": "Plan the launch"}},
                                                {"projectId": project, "content": {"title": "Budget review"}}])
    [child] = sim.add_tasks(EMAIL, tasks=[{"projectId": project, "parentTaskId": first["id"],
                                           "content": {"title": "Venue booking"}}])
    return project, [first, second, child]


def accept(sim, grant_id):
    sim.control("PUT", f"/grants/{grant_id}/status", {"status": "accepted"})


def titles(result):
    """Every title a listing shows, its rows' subtasks included."""
    found = set()

    def walk(rows):
        for row in rows:
            found.add(row.get("title"))
            walk(row.get("subtasks") or [])
    walk(output(result))
    return found


def keys_held_by(sim, email, secret: bytes, project_id) -> list:
    """Every key a member of the project can reach: the project keys sealed to them, and the
    task keys wrapped under those."""
    token = login(sim, email, PASSWORD).json()["accessToken"]
    ring = call(sim, "GET", f"/api/sharing/resources/{project_id}/epoch-keys?kind=Project", token).json()
    project_keys = {k["keyEpoch"]: ref.open_sealed_box(k["sealedRk"], secret) for k in ring["keys"]}
    held = list(project_keys.values())
    wraps = call(sim, "GET", f"/api/sharing/resources/{project_id}/wraps", token).json()["wraps"]
    for w in wraps:
        aad = f"wrap-v2:{w['childResourceId']}:{project_id}:{w['parentKeyEpoch']}:{w['childKeyEpoch']}".encode()
        held.append(ref.open_wrapped(w["wrappedChildKey"], project_keys[w["parentKeyEpoch"]], aad))
    return held


def test_a_shared_project_is_read_by_the_member_until_revoked_and_what_follows_stays_out_of_reach(
        sim, owner, member, mark, launch):
    project, tasks = launch
    shared = applied(owner.korvella("share", "project", project, MEMBER, "--role", "editor"))
    assert (shared["taskWraps"], shared["keyEpoch"], shared["role"], shared["canWrite"]) == (2, 0, "editor", True)
    assert shared["memberEmail"] == MEMBER and shared["recipientKeyFingerprint"].count(":") == 15
    accept(sim, shared["id"])
    assert titles(member("--json", "task", "list")) >= {"Budget review", "Plan the launch", "Venue booking"}
    never_sent(sim, "Plan the launch", "Budget review", "Venue booking")

    changed = applied(owner.korvella("share", "role", shared["id"], "viewer"))
    assert (changed["role"], changed["canWrite"], changed["canComment"]) == ("viewer", False, False)
    [role] = sim.blobs(kind="sealedRole", path=f"/api/sharing/grants/{shared['id']}/role")
    assert role["signatureValid"] and role["role"] == "viewer" and role["epoch"] == 0

    held = keys_held_by(sim, MEMBER, base64.b64decode(mark["x25519Sk"]), project)
    assert len(held) == 3  # the project key and the two task keys
    revoked = applied(owner.korvella("share", "revoke", shared["id"], "--yes"))
    assert (revoked["revoked"], revoked["rotated"], revoked["keyEpoch"], revoked["keyAdvanced"]) == (True, True, 1, True)
    # The project's tasks kept their own keys, which Mark held: what guards them now is said plainly.
    assert revoked["note"] == (
        "revoked + rotated: new tasks use the new key, which the ex-member never receives; tasks that existed keep "
        "their own keys, which the ex-member may hold, so what is written on them later is kept from the ex-member "
        "only by the service's access checks")
    assert revoked["recipientKeyFingerprints"] == {}

    after = applied(owner.korvella("task", "add", "--project", project, input="After the departure\n"))
    entry = sealed(sim, f"task:{after['id']}")
    assert entry["openedBy"]["key"] == "resource"
    stored = sim.task(after["id"])["record"]["encryptedContent"]
    for key in held:
        with pytest.raises(nacl.exceptions.CryptoError):
            ref.open_sealed_blob(stored, key, f"task:{after['id']}")
    # The wrap of the new task's key is under the project key's new epoch, which Mark never held.
    assert [b["parentEpoch"] for b in sim.blobs(kind="childWrap", resourceId=after["id"])] == [1]
    assert "After the departure" not in titles(member("--json", "task", "list"))
    assert titles(owner.korvella("--json", "task", "list", "--project", project)) >= \
        {"After the departure", "Budget review", "Plan the launch", "Venue booking"}


def test_a_task_shared_with_a_person_and_an_agent_is_sealed_to_each(sim, owner, member, launch):
    project, [plan, _, venue] = launch
    agent = sim.create_agent(EMAIL, name="helper")["agent"]
    [catering] = sim.add_tasks(EMAIL, tasks=[{"projectId": project, "parentTaskId": plan["id"],
                                              "content": {"title": "Catering"}}])
    # A service that lists the venue again under the catering: one row and one listing for it all the same.
    token = login(sim, EMAIL, PASSWORD).json()["accessToken"]
    children = call(sim, "GET", f"/api/tasks/{plan['id']}/subtasks", token).json()
    sim.add_fault(f"/api/tasks/{catering['id']}/subtasks", method="GET", status=200,
                  json=[c for c in children if c["id"] == venue["id"]])
    sim.clear_requests()
    shared = applied(owner.korvella("share", "task", plan["id"], MEMBER, "--role", "commenter"))
    assert (shared["resourceId"], shared["keyEpoch"], shared["canComment"]) == (plan["id"], 0, True)
    # The root's children come from its own record; each descendant is listed once.
    listings = [r["path"] for r in sim.requests(method="GET") if r["path"].endswith("/subtasks")]
    assert listings == [f"/api/tasks/{c['id']}/subtasks" for c in children]
    [batch] = sim.requests(path="/api/tasks/rekey-batch")
    assert [item["id"] for item in json.loads(batch["body"])["items"]] == [plan["id"]] + [c["id"] for c in children]
    accept(sim, shared["id"])
    assert output(member("--json", "task", "get", plan["id"]))["title"] == "Plan the launch"

    sim.clear_requests()
    to_agent = applied(owner.korvella("share", "task", plan["id"], "--member-agent", agent["id"]))
    assert to_agent["memberAgentId"] == agent["id"] and "memberEmail" not in to_agent
    assert [p for _, p in writes(sim.requests())] == [f"/api/sharing/tasks/{plan['id']}/grants"]
    sealed_keys = sim.blobs(kind="sealedKey", path=f"/api/sharing/tasks/{plan['id']}/grants")
    to_the_agent = [e for e in sealed_keys if e.get("openedBy", {}).get("member") == agent["id"]]
    assert to_the_agent and all(e["opened"] and e["problem"] is None for e in to_the_agent)


def refused(result, text, code=1):
    assert (result.returncode, result.stderr, result.stdout) == (code, f"korvella: {text}\n", ""), result
    return result


def test_refusals_carry_their_texts_and_exit_codes_and_write_nothing(sim, owner, launch):
    project, [plan, budget, _] = launch
    sim.add_tasks(EMAIL, tasks=[{"projectId": project, "parentTaskId": budget["id"], "recurrenceFrequency": "Weekly",
                                 "content": {"title": "Weekly"}}])
    sim.clear_requests()
    cases = [
        (("share", "task", plan["id"]), 6,
         "configuration error: share with whom? pass a member email, or --member-agent <id> for one of your agents"),
        (("share", "project", project, MEMBER, "--member-agent", "a1"), 6,
         "configuration error: pass either an email OR --member-agent, not both"),
        (("share", "task", plan["id"], "   "), 6, "configuration error: a member email is required"),
        (("share", "task", plan["id"], " nobody@korvella.example "), 1,
         "refused: no Korvella account with a published sharing key for nobody@korvella.example; they must sign in "
         "(and unlock) at least once so their key is published"),
        (("share", "task", budget["id"], "nobody@korvella.example"), 1,
         "refused: recurring tasks and their descendants cannot be shared"),
        (("share", "project", "00000000-0000-7000-8000-000000000000", MEMBER), 1,
         "refused: no project 00000000-0000-7000-8000-000000000000 you can share"),
        (("share", "task", plan["id"], "--member-agent", "a1"), 1,
         "refused: no active agent a1 you own (run `korvella agent list`)"),
        (("share", "role", "g-unknown", "editor"), 1,
         "refused: no outgoing grant g-unknown you own (you can only change the role of a grant YOU issued)"),
        (("share", "revoke", "g-unknown", "--yes"), 1, "refused: no grant g-unknown you can see"),
        (("share", "revoke", "g-unknown"), 6, NO_TTY[len("korvella: "):-1]),
    ]
    for args, code, text in cases:
        refused(owner.korvella(*args), text, code)
    assert writes(sim.requests()) == []


def test_a_revocation_whose_key_advance_would_be_refused_leaves_the_grant_in_place(sim, owner, mark, launch):
    project, _ = launch
    agent = sim.create_agent(EMAIL, name="helper")["agent"]
    to_mark = applied(owner.korvella("share", "project", project, MEMBER))
    to_agent = applied(owner.korvella("share", "project", project, "--member-agent", agent["id"]))
    sim.clear_requests()
    refused(owner.korvella("share", "revoke", to_mark["id"], "--yes"),
            f"refused: live grant {to_agent['id']} is not a human recipient; refusing to advance a partial roster; "
            f"the revocation stopped before anything changed: grant {to_mark['id']} was not deleted, so {MEMBER} keeps "
            f"access to project {project} until the revocation completes. Once that is resolved, revoke grant "
            f"{to_mark['id']} again to complete it")
    assert writes(sim.requests()) == []
    assert to_mark["id"] in {g["id"] for g in grants_of(sim)}


def grants_of(sim):
    token = login(sim, EMAIL, PASSWORD).json()["accessToken"]
    return call(sim, "GET", "/api/sharing/grants", token).json()["grants"]


def test_a_revocation_without_a_key_to_advance_says_so_on_standard_error_and_in_the_json(sim, owner, mark, launch):
    _, [plan, *_] = launch
    shared = applied(owner.korvella("share", "task", plan["id"], MEMBER))
    epochs = f"/api/sharing/resource-keys/{plan['id']}/epochs"
    # The task's keys could not be read: that is no answer, and the grant stays.
    sim.add_fault(epochs, status=500, times=5)
    failed = owner.korvella("--json", "share", "revoke", shared["id"], "--yes")
    assert (failed.returncode, failed.stdout) == (1, "")
    assert failed.stderr == (f"korvella: refused: the revocation of grant {shared['id']} stopped at a failed read "
                             "before writing anything (api error 500: ); running the same command again is safe\n")
    assert shared["id"] in {g["id"] for g in grants_of(sim)}
    sim.clear_faults()
    # The service answers that this device holds none of the task's keys: the grant goes, the key stays.
    sim.add_fault(epochs, status=200, json={"epochs": []}, times=5)
    result = owner.korvella("--json", "share", "revoke", shared["id"], "--yes")
    assert result.returncode == 0, result.stderr
    got = output(result)
    assert (got["rotated"], got["keyAdvanced"], got["keyEpoch"]) == (False, False, None)
    assert result.stderr == (f"korvella: warning: access to task {plan['id']} is revoked, but its key was NOT "
                             "advanced (no key of the resource is recoverable on this device): the ex-member can "
                             "still read content written from now on\n")
    assert shared["id"] not in {g["id"] for g in grants_of(sim)}


def test_dry_runs_preview_from_the_arguments_alone_and_send_nothing(sim, owner):
    sim.clear_requests()
    preview = dry_run(owner.korvella("share", "task", "t-1", "--member-agent", "a-1", "--dry-run"), "share_task")
    assert list(preview) == ["memberAgentId", "note", "role", "taskId"]
    assert (preview["role"], preview["taskId"], preview["memberAgentId"]) == ("viewer", "t-1", "a-1")
    preview = dry_run(owner.korvella("share", "project", "p-1", " x@y ", "--role", "editor", "--dry-run"),
                      "share_project")
    assert list(preview) == ["memberEmail", "note", "projectId", "role"] and preview["memberEmail"] == " x@y "
    preview = dry_run(owner.korvella("share", "role", "g-1", "commenter", "--dry-run"), "change_grant_role")
    assert preview == {"grantId": "g-1", "note": "Re-signs + re-seals the member's role in place (no re-key). "
                                                 "Re-run without --dry-run to apply.", "role": "commenter"}
    preview = dry_run(owner.korvella("share", "revoke", "g-1", "--dry-run"), "revoke_grant")
    assert preview == {"grantId": "g-1", "note": (
        "Revokes the grant; for a single-RK task/project share also rotates the key. For a task, the ex-member cannot "
        "read content written after their departure; for a project, new tasks use the new key, which the ex-member "
        "never receives, while tasks that existed keep their own keys, which the ex-member may hold, so what is "
        "written on them later is kept from the ex-member only by the service's access checks. Re-run with --yes to "
        "apply.")}
    assert sim.requests() == []
