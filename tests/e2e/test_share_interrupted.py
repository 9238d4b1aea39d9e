"""Sharing and revoking stopped part way, through the programs: a request that fails (500),
one whose answer is cut short after the service applied it, and the process killed while the
service still applies it, at each step of `share project` and `share revoke`. Afterwards the
owner still reads what was written, the error says how to finish, and the same command run
again finishes it: every comment and attachment under the task's key, one grant, the key
advanced past the ex-member."""
import json
import os

import pytest

from auth_support import kv  # noqa: F401
from share_support import (Person, accept, attachment_bytes, comment_bodies, kill_at, resource, sealed_under,
                           settled)

OWNER = "ada@korvella.example"
MARK = "mark@korvella.example"
NINA = "nina@korvella.example"
OLGA = "olga@korvella.example"


@pytest.fixture
def launch(sim, kv, tmp_path):
    """Ada's private project with a task that has a subtask, comments and an attachment."""
    ada, mark = Person(sim, kv, tmp_path, OWNER), Person(sim, kv, tmp_path, MARK)
    project = sim.create_project(OWNER, name="Launch", sections=[{"name": "Doing"}])["record"]["id"]
    [plan] = sim.add_tasks(OWNER, [{"projectId": project, "content": {"title": "Plan the launch"},
                                    "comments": [{"body": "Venue first"}],
                                    "attachments": [{"fileName": "budget.csv", "data": "rent,1200\n"}]}])
    [room] = sim.add_tasks(OWNER, [{"projectId": project, "parentTaskId": plan["id"],
                                    "content": {"title": "Book the room"}, "comments": [{"body": "Room 4"}]}])
    held = sim.task(plan["id"])
    ids = {"p": project, "t": plan["id"], "c": held["comments"][0]["id"], "a": held["attachments"][0]["id"]}
    return ada, mark, ids, room["id"]


# The service applies the request and its answer never reaches the client: lost, or held past
# the client's 30-second limit (the costliest fault, used once).
ANSWERLESS = {"lost": {"lostAnswer": True}, "timeout": {"delay": 31}}


def interrupt(sim, person, args, method, path, fault):
    """Runs the command with one fault on one request; answers the completed (or killed) run."""
    if fault == "kill":
        sim.add_fault(path, method=method, delay=1)
        process = person.start(*args)
        kill_at(sim, process, path, method)
        settled(sim, path, method)
        return None
    sim.add_fault(path, method=method, **ANSWERLESS.get(fault, {"status": 500} if fault == "500" else {"cut": 0}))
    r = person.run(*args, timeout=120)
    settled(sim, path, method)
    sim.clear_faults()
    return r


# The steps of a project share in the order it makes them.
SHARE_STEPS = [
    ("PUT", "/api/sharing/projects/{p}/key", "kill"),
    ("POST", "/api/projects/{p}/rekey", "500"),
    ("PUT", "/api/sharing/tasks/{t}/key", "500"),
    ("POST", "/api/tasks/rekey-batch", "cut"),
    ("PUT", "/api/tasks/{t}/comments/{c}", "kill"),
    ("POST", "/api/tasks/{t}/attachments/member", "kill"),
    ("DELETE", "/api/tasks/{t}/attachments/{a}", "500"),
    ("PUT", "/api/sharing/resources/{p}/wraps", "500"),
    ("POST", "/api/sharing/projects/{p}/grants", "cut"),
]


@pytest.mark.parametrize("method, step, fault", SHARE_STEPS, ids=[f"{m} {p} {f}" for m, p, f in SHARE_STEPS])
def test_a_project_share_stopped_at_any_step_loses_nothing_and_the_same_command_finishes_it(
        sim, launch, tmp_path, method, step, fault):
    ada, mark, ids, room = launch
    share = ("share", "project", ids["p"], MARK, "--role", "editor")
    failed = interrupt(sim, ada, share, method, step.format(**ids), fault)
    if failed is not None:
        assert failed.returncode == 1 and failed.stdout == "", failed.stderr
        assert failed.stderr.startswith(f"korvella: refused: project {ids['p']} is half shared (")
        assert failed.stderr.endswith("); run the same share again to finish it\n")
    # What was written before the stop stays readable to its owner: the comments, and the
    # project's names, still under her account key until the share moves them (stopped right
    # after the project key was stored, the project already has a key ring).
    assert comment_bodies(ada, ids["t"]) == ["Venue first"]
    [launch] = [p for p in ada.json("project", "list") if p["id"] == ids["p"]]
    assert (launch["name"], [s["name"] for s in launch["sections"]], launch.get("__undecryptable")) == \
        ("Launch", ["Doing"], None), launch
    # The task rows name their project as the project view does.
    rows = ada.json("task", "list", "--project", ids["p"])
    assert sorted((t["title"], t["project"], t.get("__undecryptable")) for t in rows) == \
        [("Book the room", "Launch", None), ("Plan the launch", "Launch", None)], rows

    done = ada.applied(*share)
    assert (done["memberEmail"], done["role"], done["taskWraps"]) == (MARK, "editor", 1)
    accept(sim, done)
    assert [g["memberType"] for g in sim.project(ids["p"])["grants"]] == ["user"]
    [budget] = sim.task(ids["t"])["attachments"]
    assert sealed_under(sim, ids["t"]) == [resource(ids["t"], 0)] * 4
    assert sealed_under(sim, room) == [resource(ids["t"], 0)] * 2
    assert comment_bodies(mark, ids["t"]) == ["Venue first"]
    assert attachment_bytes(mark, tmp_path, ids["t"], budget["id"]) == b"rent,1200\n"
    # The names are under the project key: what the member reads, its owner reads too.
    listed = mark.json("task", "list", "--project", ids["p"])
    assert {(t["title"], t["project"]) for t in listed} == {("Plan the launch", "Launch"), ("Book the room", "Launch")}


@pytest.fixture
def shared(sim, kv, tmp_path):
    """Ada's project and her task of its own, each shared with Mark and Nina; answers the
    people and, per resource kind, the resource id and Nina's grant."""
    ada, mark, nina = (Person(sim, kv, tmp_path, email) for email in (OWNER, MARK, NINA))
    members = [{"email": MARK, "role": "editor", "status": "accepted"},
               {"email": NINA, "role": "editor", "status": "accepted"}]
    team = sim.create_project(OWNER, name="Team", shared=True, members=members)
    [solo] = sim.add_tasks(OWNER, [{"projectId": ada.made["inboxProjectId"], "keyMode": "own",
                                    "content": {"title": "Solo"}}])
    task_grants = sim.share_task(OWNER, solo["id"], members)
    nina_id = nina.made["userId"]
    grants = {"project": next(g["id"] for g in team["grants"] if g["memberId"] == nina_id),
              "task": next(g["id"] for g in task_grants if g["memberId"] == nina_id)}
    return (ada, mark, nina), {"project": team["record"]["id"], "task": solo["id"]}, grants


def notes_file(person):
    return os.path.join(person.config, "pending-key-advances.json")


# (resource kind, request, fault, how it is finished: the same revocation again, or the next share)
REVOKE_STEPS = [
    ("project", "DELETE", "/api/sharing/grants/{g}", "500", "revoke"),
    ("project", "DELETE", "/api/sharing/grants/{g}", "kill", "revoke"),
    ("project", "POST", "/api/sharing/resources/{r}/advance-epoch", "500", "revoke"),
    ("task", "POST", "/api/sharing/resources/{r}/advance-epoch", "kill", "revoke"),
    ("task", "POST", "/api/sharing/resources/{r}/advance-epoch", "500", "share"),
    ("project", "POST", "/api/sharing/resources/{r}/advance-epoch", "kill", "share"),
    ("task", "POST", "/api/sharing/resources/{r}/advance-epoch", "lost", "revoke"),
    ("project", "POST", "/api/sharing/resources/{r}/advance-epoch", "timeout", "revoke"),
]


@pytest.mark.parametrize("kind, method, step, fault, finish", REVOKE_STEPS,
                         ids=[f"{k} {m} {p} {f} then {n}" for k, m, p, f, n in REVOKE_STEPS])
def test_a_revocation_stopped_at_any_step_is_finished_and_the_key_advances_past_the_ex_member(
        sim, shared, kv, tmp_path, kind, method, step, fault, finish):
    (ada, mark, nina), resources, grants = shared
    resource_id, grant = resources[kind], grants[kind]
    revoke = ("share", "revoke", grant, "--yes")
    failed = interrupt(sim, ada, revoke, method, step.format(g=grant, r=resource_id), fault)
    if method == "DELETE" and failed is not None:
        assert failed.stderr.startswith(f"korvella: refused: the revocation of grant {grant} got no clear answer (")
        assert failed.stderr.endswith(
            f"): the grant may already be deleted while the key of {kind} {resource_id} is not advanced yet; revoke "
            "the same grant again to finish (the advance is noted on this device)\n")
    elif fault in ANSWERLESS:
        # The service advanced the key; the client cannot know, and says both that and how to finish.
        assert failed.stderr.startswith(
            f"korvella: refused: access was revoked (grant {grant} is deleted) and the key advance of {kind} "
            f"{resource_id} was sent, but its answer never came (")
        assert failed.stderr.endswith("): the key may have been advanced; revoke the same grant again to finish\n")
    elif failed is not None:
        assert failed.stderr.startswith(
            f"korvella: refused: access was revoked (grant {grant} is deleted) but the key of {kind} {resource_id} "
            "was NOT advanced (")
        assert f"revoke the same grant again, or share the {kind} again, to advance it" in failed.stderr
    with open(notes_file(ada), encoding="utf-8") as f:
        [note] = json.load(f)["pendingKeyAdvances"]
    assert (note["grantId"], note["resourceId"], note["resourceKind"], note["fromEpoch"]) == \
        (grant, resource_id, kind, 0)
    assert os.stat(notes_file(ada)).st_mode & 0o777 == 0o600

    if finish == "revoke":
        done = ada.applied(*revoke)
        assert (done["id"], done["rotated"], done["keyEpoch"]) == (grant, True, 1)
    else:
        Person(sim, kv, tmp_path, OLGA)
        assert ada.applied("share", kind, resource_id, OLGA)["keyEpoch"] == 1
    assert not os.path.exists(notes_file(ada))
    # One advance, to epoch 1, whose key went to Mark alone: Nina never got it.
    advance = f"/api/sharing/resources/{resource_id}/advance-epoch"
    assert [e["epoch"] for e in sim.blobs(kind="ownerWrap", path=advance) if e["opened"]] == [1]
    assert [e["openedBy"]["member"] for e in sim.blobs(kind="sealedKey", path=advance) if e["opened"]] == \
        [mark.made["userId"]]

    if kind == "project":
        ada.applied("task", "add", "--project", resource_id, input="After the departure\n")
        assert "After the departure" in {t["title"] for t in mark.json("task", "list", "--project", resource_id)}
    else:
        ada.applied("task", "set", resource_id, input="Solo, renamed\n")
        assert mark.json("task", "get", resource_id)["title"] == "Solo, renamed"
