"""A read that fails on the way to a sharing write, through the programs: a 500, a cut or lost
answer, a time-out and a killed process at the reads of `share revoke`, of `share task` to
someone who joins after a revocation, and of `share link create`. Each run stops before its
first write, says what stopped and that running it again is safe, and exits 1, where a failed
read used to pass for "no key" and the command went on to a false success. Run again, it
completes, and everyone entitled reads everything: what was written before the revocation too."""
import json
import os

import pytest

from auth_support import kv  # noqa: F401
from share_support import Person, accept, attachment_bytes, comment_bodies, kill_at, settled

OWNER = "ada@korvella.example"
MARK = "mark@korvella.example"
NINA = "nina@korvella.example"
OLGA = "olga@korvella.example"
READ_MATERIALS = "/api/sharing/resources/read-materials"
SAFE = "; running the same command again is safe\n"
# One request held past the client's 30-second limit: the costliest fault, so used once here.
TIMEOUT = 31


def last_seq(sim):
    entries = sim.requests()
    return entries[-1]["seq"] if entries else 0


def writes_since(sim, seq):
    """What changed on the service since `seq`: every request but the reads (GETs and the
    batched key-material read, a POST that changes nothing)."""
    return [(r["method"], r["path"]) for r in sim.requests(since=seq)
            if r["method"] != "GET" and r["path"] != READ_MATERIALS]


FAULTS = {
    "500": {"status": 500, "json": {"error": "store unavailable"}},
    "cut": {"cut": 0},
    "lost": {"lostAnswer": True, "times": 2},  # also the resend a reused connection may get
    "timeout": {"delay": TIMEOUT},
    "garbled": {"status": 200, "body": '{"epochs": ['},  # an answer that does not decode
}


def stopped(sim, person, args, method, path, fault, **where):
    """Runs the command with one fault on one of its reads (`where`: after, queryContains);
    answers the completed run, or None for a run killed while the read was held up."""
    if fault == "kill":
        sim.add_fault(path, method=method, delay=1, **where)
        process = person.start(*args)
        kill_at(sim, process, path, method)
        settled(sim, path, method)
        return None
    sim.add_fault(path, method=method, **where, **FAULTS[fault])
    r = person.run(*args, timeout=120)
    if fault == "timeout":
        settled(sim, path, method)
    sim.clear_faults()  # a lost answer's second copy, when the client did not resend
    return r


def assert_stopped(r, what):
    if r is None:
        return
    assert (r.returncode, r.stdout) == (1, ""), r.stderr
    assert r.stderr.startswith(f"korvella: refused: {what} stopped at a failed read before writing anything ("), \
        r.stderr
    assert r.stderr.endswith(SAFE), r.stderr


@pytest.fixture
def team(sim, kv, tmp_path):
    """Ada's task with a subtask, a comment and an attachment, its key shared with Mark and
    Nina; answers the people, the ids and each member's grant."""
    ada, mark, nina = (Person(sim, kv, tmp_path, email) for email in (OWNER, MARK, NINA))
    [plan] = sim.add_tasks(OWNER, [{"projectId": ada.made["inboxProjectId"], "keyMode": "own",
                                    "content": {"title": "Plan the launch"}, "comments": [{"body": "Venue first"}],
                                    "attachments": [{"fileName": "budget.csv", "data": "rent,1200\n"}]}])
    sim.add_tasks(OWNER, [{"projectId": ada.made["inboxProjectId"], "parentTaskId": plan["id"],
                           "content": {"title": "Book the room"}}])
    members = [{"email": MARK, "role": "editor", "status": "accepted"},
               {"email": NINA, "role": "editor", "status": "accepted"}]
    grants = {g["memberId"]: g["id"] for g in sim.share_task(OWNER, plan["id"], members)}
    held = sim.task(plan["id"])
    ids = {"t": plan["id"], "a": held["attachments"][0]["id"],
           "mark": grants[mark.made["userId"]], "nina": grants[nina.made["userId"]]}
    return (ada, mark, nina), ids


@pytest.fixture
def departed(team):
    """The team after Nina's revocation (the key is at epoch 1), with a comment written since."""
    (ada, mark, nina), ids = team
    assert ada.applied("share", "revoke", ids["nina"], "--yes")["keyEpoch"] == 1
    ada.applied("task", "comment", "add", ids["t"], input="After the departure\n")
    return (ada, mark, nina), ids


# The reads of a revocation, in the order it makes them; the grant listing comes twice, the
# second time for the key ring.
REVOKE_READS = [
    ("GET", "/api/sharing/grants", {}, "500"),
    ("GET", "/api/tasks/", {}, "lost"),
    ("GET", "/api/sharing/grants", {"after": 1}, "cut"),
    ("GET", "/api/sharing/resource-keys/{t}/epochs", {}, "kill"),
    ("GET", "/api/sharing/resource-keys/{t}/epochs", {}, "500"),
    ("GET", "/api/sharing/resource-keys/{t}/epochs", {}, "garbled"),
    ("GET", "/api/sharing/keys/lookup", {"queryContains": "mark"}, "cut"),
]


@pytest.mark.parametrize("method, path, where, fault", REVOKE_READS,
                         ids=[f"{m} {p} {w} {f}" for m, p, w, f in REVOKE_READS])
def test_a_revocation_stops_at_a_failed_read_with_the_grant_in_place_and_the_same_command_finishes(
        sim, team, method, path, where, fault):
    (ada, mark, nina), ids = team
    revoke = ("share", "revoke", ids["nina"], "--yes")
    seq = last_seq(sim)
    r = stopped(sim, ada, revoke, method, path.format(**ids), fault, **where)
    assert_stopped(r, f"the revocation of grant {ids['nina']}")
    assert writes_since(sim, seq) == []
    assert not os.path.exists(os.path.join(ada.config, "pending-key-advances.json"))
    assert nina.json("task", "get", ids["t"])["title"] == "Plan the launch"  # her grant is still there

    done = ada.applied(*revoke)
    assert (done["rotated"], done["keyEpoch"], done["keyAdvanced"]) == (True, 1, True)
    advance = f"/api/sharing/resources/{ids['t']}/advance-epoch"
    assert [e["openedBy"]["member"] for e in sim.blobs(kind="sealedKey", path=advance) if e["opened"]] == \
        [mark.made["userId"]]
    ada.applied("task", "set", ids["t"], input="Plan the launch, later\n")
    assert mark.json("task", "get", ids["t"])["title"] == "Plan the launch, later"
    assert nina.run("--json", "task", "get", ids["t"]).returncode != 0


# The reads of a share to a newcomer: the owner's door of the current key, the grant listing
# of that recovery (the second), the ring of every epoch, the comments carried, the lookup.
SHARE_READS = [
    ("GET", "/api/sharing/resource-keys/{t}", {}, "500"),
    ("GET", "/api/sharing/resource-keys/{t}", {}, "garbled"),
    ("GET", "/api/sharing/grants", {"after": 1}, "lost"),
    ("GET", "/api/sharing/resource-keys/{t}/epochs", {}, "cut"),
    ("GET", "/api/sharing/resource-keys/{t}/epochs", {}, "timeout"),
    ("GET", "/api/tasks/{t}/comments", {}, "500"),
    ("GET", "/api/sharing/keys/lookup", {"queryContains": "olga"}, "kill"),
]


@pytest.mark.parametrize("method, path, where, fault", SHARE_READS,
                         ids=[f"{m} {p} {w} {f}" for m, p, w, f in SHARE_READS])
def test_a_share_after_a_revocation_stops_at_a_failed_read_and_run_again_hands_over_every_epoch(
        sim, kv, tmp_path, departed, method, path, where, fault):
    (ada, mark, nina), ids = departed
    olga = Person(sim, kv, tmp_path, OLGA)
    share = ("share", "task", ids["t"], OLGA, "--role", "commenter")
    seq = last_seq(sim)
    r = stopped(sim, ada, share, method, path.format(**ids), fault, **where)
    assert_stopped(r, f"the share of task {ids['t']}")
    assert writes_since(sim, seq) == []

    granted = ada.applied(*share)
    assert (granted["keyEpoch"], granted["memberEmail"]) == (1, OLGA)
    accept(sim, granted)
    grants = sim.blobs(kind="sealedKey", path=f"/api/sharing/tasks/{ids['t']}/grants")
    assert sorted(e["epoch"] for e in grants if e["opened"] and e["openedBy"]["member"] == olga.made["userId"]) \
        == [0, 1, 1]  # one copy per epoch, and the grant's own key at the current one
    # What was written before she joined opens for her, as does what came after.
    assert olga.json("task", "get", ids["t"])["title"] == "Plan the launch"
    assert comment_bodies(olga, ids["t"]) == ["Venue first", "After the departure"]
    assert attachment_bytes(olga, tmp_path, ids["t"], ids["a"]) == b"rent,1200\n"


LINK_READS = [
    ("GET", "/api/tasks/{t}", {}, "lost"),
    ("GET", "/api/sharing/resource-keys/{t}", {}, "cut"),
    ("GET", "/api/sharing/resource-keys/{t}/epochs", {}, "500"),
    ("GET", "/api/sharing/resource-keys/{t}/epochs", {}, "kill"),
    ("GET", "/api/sharing/resource-keys/{t}/epochs", {}, "garbled"),
]


@pytest.mark.parametrize("method, path, where, fault", LINK_READS,
                         ids=[f"{m} {p} {w} {f}" for m, p, w, f in LINK_READS])
def test_a_link_after_a_revocation_stops_at_a_failed_read_and_run_again_opens_every_row(
        sim, kv, tmp_path, departed, method, path, where, fault):
    (ada, mark, nina), ids = departed
    create = ("share", "link", "create", ids["t"], "--origin", "https://app.korvella.example")
    seq = last_seq(sim)
    r = stopped(sim, ada, create, method, path.format(**ids), fault, **where)
    assert_stopped(r, f"the link of task {ids['t']}")
    assert writes_since(sim, seq) == [] and sim.share_links(ids["t"]) == []

    link = ada.applied(*create)
    assert link["keyEpoch"] == 1
    stranger = Person(sim, kv, tmp_path, "sam@korvella.example")
    read = stranger.json("share", "link", "read", "--", link["token"], input=link["fragmentKey"] + "\n")
    assert [row["title"] for row in read] == ["Plan the launch", "Book the room"], read



# A role change after a revocation signs the role at the current epoch, read from the same doors.
# The grant listing comes twice, the second time for the key's recovery.
@pytest.mark.parametrize("path, where, fault", [("/api/sharing/resource-keys/{t}", {}, "500"),
                                                ("/api/sharing/grants", {"after": 1}, "cut")])
def test_a_role_change_stops_at_a_failed_key_read_and_run_again_signs_the_current_epoch(sim, departed, path, where,
                                                                                        fault):
    (ada, mark, nina), ids = departed
    change = ("share", "role", ids["mark"], "commenter")
    seq = last_seq(sim)
    r = stopped(sim, ada, change, "GET", path.format(**ids), fault, **where)
    assert_stopped(r, f"the role change of grant {ids['mark']}")
    assert writes_since(sim, seq) == []

    changed = ada.applied(*change)
    assert (changed["role"], changed["canWrite"], changed["canComment"]) == ("commenter", False, True)
    [role] = sim.blobs(kind="sealedRole", path=f"/api/sharing/grants/{ids['mark']}/role")
    assert (role["signatureValid"], role["role"], role["epoch"]) == (True, "commenter", 1)
    assert mark.json("task", "get", ids["t"])["title"] == "Plan the launch"


@pytest.mark.parametrize("method, path, fault", [("POST", READ_MATERIALS, "500"),
                                                 ("GET", "/api/tasks/{t}/comments", "cut")])
def test_a_project_share_stops_at_a_failed_read_and_run_again_shares_every_task(sim, kv, tmp_path, method, path,
                                                                                 fault):
    ada, mark = Person(sim, kv, tmp_path, OWNER), Person(sim, kv, tmp_path, MARK)
    project = sim.create_project(OWNER, name="Launch")["record"]["id"]
    [plan] = sim.add_tasks(OWNER, [{"projectId": project, "content": {"title": "Plan the launch"},
                                    "comments": [{"body": "Venue first"}]}])
    share = ("share", "project", project, MARK)
    seq = last_seq(sim)
    assert_stopped(stopped(sim, ada, share, method, path.format(t=plan["id"]), fault),
                   f"the share of project {project}")
    assert writes_since(sim, seq) == []

    granted = ada.applied(*share)
    accept(sim, granted)
    assert [t["title"] for t in mark.json("task", "list", "--project", project)] == ["Plan the launch"]
    assert comment_bodies(mark, plan["id"]) == ["Venue first"]


def test_a_task_that_is_not_there_or_not_this_accounts_is_the_services_404_not_a_failed_read(sim, kv, tmp_path):
    ada, mark = Person(sim, kv, tmp_path, OWNER), Person(sim, kv, tmp_path, MARK)
    [marks] = sim.add_tasks(MARK, [{"content": {"title": "Mark's own"}}])
    missing = "01a28d72-fe7e-734f-83ef-0f8c10413919"
    seq = last_seq(sim)
    for task in (missing, marks["id"]):
        for args in (("share", "task", task, NINA), ("share", "link", "create", task)):
            r = ada.run(*args)
            answer = json.dumps({"title": "Not Found", "status": 404, "detail": f"task {task} not found"},
                                separators=(",", ":"))
            assert (r.returncode, r.stdout, r.stderr) == (4, "", f"korvella: api error 404: {answer}\n"), args
    assert writes_since(sim, seq) == []
