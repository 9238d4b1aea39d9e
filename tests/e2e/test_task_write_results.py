"""What a task write answers with, through `korvella`. A task moved into a shared project
(`task set --project`, with a direct agent member whose grant the move seals again) is on the
service once the move is written: a read after it that fails (the task itself, the grant
listing, the batched key read) is one warning line, and the command exits 0 with the record when
there is one (opened with the keys the writes held when the keys cannot be read again), else the
move's own result. Where more of the update is still to be written, a
failure before it is still reported with what was not written. And every write's answer opens
the project's name as `task get` does, in a shared project too."""
import json
import os
import subprocess

import pytest

from task_cli_support import APPLIED

ADA = "ada@korvella.example"
PASSWORD = "pw-for-write-results"
READ_MATERIALS = "/api/sharing/resources/read-materials"
FAULTS = {
    "500": {"status": 500, "json": {"error": "store unavailable"}},
    "garbled": {"status": 200, "body": '{"grants": ['},  # an answer that does not decode
}


@pytest.fixture(scope="module")
def desk(simulator, tmp_path_factory):
    """Ada, logged in, with an agent she made on another machine, her private project Launch and
    her shared project Team; `run` is `korvella` as Ada. No case changes what another finds: each
    moves a task of its own."""
    simulator.reset()
    simulator.create_account(ADA, PASSWORD, sharingIdentity=True)
    folder = tmp_path_factory.mktemp("write-results")
    env = {k: v for k, v in os.environ.items() if not k.startswith("KORVELLA_")}
    env.update(HOME=str(folder), KORVELLA_CONFIG_DIR=str(folder / "config"), KORVELLA_CREDENTIAL_STORE="file",
               KORVELLA_DISABLE_UPDATE_NOTIFIER="1", KORVELLA_API_URL=simulator.url, KORVELLA_EMAIL=ADA,
               KORVELLA_PASSWORD=PASSWORD)

    def run(*args, input=None):
        return subprocess.run([os.environ.get("KORVELLA_BIN", "korvella"), *args], env=env, input=input,
                              capture_output=True, text=True, timeout=120,
                              stdin=None if input is not None else subprocess.DEVNULL)

    assert run("auth", "login").returncode == 0
    agent = simulator.create_agent(ADA, name="Helper")["agent"]
    launch = simulator.create_project(ADA, name="Launch")["record"]["id"]
    team = simulator.create_project(ADA, name="Team", shared=True)["record"]["id"]
    return {"sim": simulator, "run": run, "agent": agent["id"], "launch": launch, "team": team}


@pytest.fixture
def moving(desk):
    """A task of Launch with a key of its own, shared with the agent (accepted): its move into
    Team seals the agent's grant again."""
    sim = desk["sim"]
    [task] = sim.add_tasks(ADA, [{"projectId": desk["launch"], "keyMode": "own", "content": {"title": "Brief"}}])
    sim.share_task(ADA, task["id"], [{"agent": desk["agent"], "role": "editor", "status": "accepted"}])
    yield task["id"]
    sim.clear_faults()


def last_seq(sim):
    return sim.requests()[-1]["seq"]


def moved_without_warning(r, desk, tid):
    assert (r.returncode, r.stderr) == (0, APPLIED), (r.returncode, r.stdout, r.stderr)
    view = json.loads(r.stdout)
    assert (view["id"], view["projectId"], view["project"], view["title"]) == (tid, desk["team"], "Team", "Brief")
    assert "__undecryptable" not in view, view
    return view


def test_a_move_with_nothing_failing_answers_the_moved_task_with_its_project_name(desk, moving):
    sim = desk["sim"]
    seq = last_seq(sim)
    moved_without_warning(desk["run"]("task", "set", moving, "--project", desk["team"]), desk, moving)
    after_move = [(q["method"], q["path"]) for q in sim.requests(since=seq)]
    move = after_move.index(("POST", f"/api/tasks/{moving}/move-with-crypto"))
    # Read back as `task get` reads it; nothing is written after the move.
    assert after_move[move + 1:] == [("GET", f"/api/tasks/{moving}"), ("GET", "/api/sharing/grants"),
                                     ("POST", READ_MATERIALS)]
    assert sim.task(moving)["record"]["projectId"] == desk["team"]


def the_move_itself(desk, tid):
    return {"destinationProjectId": desk["team"], "destinationSectionId": None,
            "destinationWorkflowStateId": None, "id": tid, "move": "with-crypto",
            "sourceProjectId": desk["launch"]}


# (the update beside the move, the read that fails: method, path, how many of its kind the
# move itself reads first, the fault; what the command answers with)
MOVE_CASES = [
    ((), "GET", "/api/tasks/{t}", 1, "500", "the move"),
    ((), "GET", "/api/sharing/grants", 3, "500", "the record"),
    ((), "GET", "/api/sharing/grants", 3, "garbled", "the record"),
    ((), "POST", READ_MATERIALS, 0, "500", "the record"),
    # Reads the read back no longer makes: the answer is whole.
    ((), "GET", "/api/sharing/resource-keys/{t}/epochs", 1, "500", "the whole record"),
    ((), "GET", "/api/sharing/resources/{p}/wraps", 0, "500", "the whole record"),
    # More to write after the move: once it is written, the read back is only a warning ...
    (("--priority", "High"), "POST", READ_MATERIALS, 0, "500", "the record"),
    # ... and a read before it still stops the command, saying what was not written.
    (("--priority", "High"), "GET", "/api/sharing/resource-keys/{t}/epochs", 1, "500", "not written"),
]


@pytest.mark.parametrize("more, method, path, after, fault, answer", MOVE_CASES,
                         ids=[f"{' '.join(m) or 'move'} {p} {f} {a}" for m, _, p, _, f, a in MOVE_CASES])
def test_a_read_that_fails_after_the_move_is_a_warning_once_every_write_is_done(desk, moving, more, method, path,
                                                                                after, fault, answer):
    sim, team = desk["sim"], desk["team"]
    sim.add_fault(path.format(t=moving, p=team), method=method, after=after, **FAULTS[fault])
    r = desk["run"]("task", "set", moving, "--project", team, *more)
    held = sim.task(moving)["record"]
    assert held["projectId"] == team
    if answer == "the whole record":
        moved_without_warning(r, desk, moving)
        assert sim.faults(), "the read back made the read the fault was waiting for"
        return
    if answer == "not written":
        assert (r.returncode, r.stdout) == (1, ""), r.stderr
        assert r.stderr.startswith(
            f"korvella: refused: the task moved to project {team}, but the rest of the update was not written: "
            f"refused: the write of task {moving} stopped at a failed read before writing anything (api error 500"), \
            r.stderr
        assert held["priority"] == "Medium"
        return
    assert r.returncode == 0, r.stderr
    warning, done = r.stderr.split("\n", 1)
    cause = "api error 500" if fault == "500" else "json error"
    assert warning.startswith(f"korvella: warning: the task moved to project {team}; reading it back failed: {cause}"), \
        r.stderr
    assert done == APPLIED
    shown = json.loads(r.stdout)
    if answer == "the move":
        assert shown == the_move_itself(desk, moving)
    else:
        # Opened with the keys the move wrote it under, the move alone too.
        assert (shown["id"], shown["projectId"], shown["title"], shown["project"]) == (moving, team, "Brief", "Team")
        assert "__undecryptable" not in shown, shown
    assert held["priority"] == ("High" if more else "Medium")


def test_every_write_answers_the_project_name_as_task_get_shows_it(desk):
    sim, run, team = desk["sim"], desk["run"], desk["team"]
    added = run("--json", "task", "add", "--project", team, input="Crew call\n")
    assert added.returncode == 0, added.stderr
    made = json.loads(added.stdout)
    renamed = run("--json", "task", "set", made["id"], input="Crew call v2\n")
    assert renamed.returncode == 0, renamed.stderr
    for answer, title in ((made, "Crew call"), (json.loads(renamed.stdout), "Crew call v2")):
        assert (answer["project"], answer["title"]) == ("Team", title)
        assert "__undecryptable" not in answer, answer
    got = run("--json", "task", "get", made["id"])
    assert json.loads(got.stdout)["project"] == "Team"

    # Into a private project the name opens with the account's key alone: nothing is read after the create.
    seq = last_seq(sim)
    added = run("--json", "task", "add", "--project", desk["launch"], input="Book the hall\n")
    assert added.returncode == 0, added.stderr
    assert (json.loads(added.stdout)["project"], json.loads(added.stdout)["title"]) == ("Launch", "Book the hall")
    sent = [(q["method"], q["path"]) for q in sim.requests(since=seq)]
    assert sent[-1] == ("POST", "/api/tasks/"), sent


def test_a_task_created_whose_keys_then_fail_to_read_is_reported_created(desk):
    sim, team = desk["sim"], desk["team"]
    sim.add_fault(READ_MATERIALS, method="POST", **FAULTS["500"])
    try:
        r = desk["run"]("task", "add", "--project", team, input="Stand-up\n")
    finally:
        sim.clear_faults()
    assert r.returncode == 0, r.stderr
    made = json.loads(r.stdout)
    warning, done = r.stderr.split("\n", 1)
    assert warning.startswith(f"korvella: warning: the task {made['id']} was created in project {team}; reading it "
                              "back failed: api error 500"), r.stderr
    assert done == APPLIED
    assert sim.task(made["id"])["record"]["projectId"] == team


# A write the service applied whose answer never came back whole: the command says it may have
# been applied and to list before running it again, where "failed" would have the user make it
# twice. A write the service refused keeps the refusal. `task add` sends its task once more after
# a lost answer, and the service answers the repeat with the task it made.
UNANSWERED = {
    "cut": [{"cut": 0}],
    "lost once": [{"lostAnswer": True}],
    "lost twice": [{"lostAnswer": True, "times": 2}],
    "lost, then refused": [{"lostAnswer": True}, {"status": 409, "json": {"error": "task exists"}}],
    "refused": [{"status": 500, "json": {"error": "store down"}}],
}
WRITES = {
    "task add": (("task", "add", "--project", "{launch}"), "Pay rent\n", "/api/tasks/"),
    "project add": (("project", "add"), "Garden\n", "/api/projects/"),
    "task comment add": (("task", "comment", "add", "{task}"), "Paid?\n", "/api/tasks/{task}/comments"),
}
MAY_HAVE_BEEN_APPLIED = ("korvella: the write may have been applied: its request went out, but no whole answer came "
                         "back (", "); list what it writes before running it again, or it may be applied twice\n")


@pytest.mark.parametrize("fault", UNANSWERED)
def test_a_write_whose_answer_is_cut_or_lost_may_have_been_applied(desk, fault):
    sim, run = desk["sim"], desk["run"]
    [task] = sim.add_tasks(ADA, [{"projectId": desk["launch"], "content": {"title": "Rent"}}])
    ids = {"launch": desk["launch"], "task": task["id"]}
    for name, (args, content, path) in WRITES.items():
        path = path.format(**ids)
        before, seq = sim.state_of(ADA), last_seq(sim)
        for given in UNANSWERED[fault]:
            sim.add_fault(path, method="POST", **given)
        try:
            r = run(*(a.format(**ids) for a in args), input=content)
        finally:
            sim.clear_faults()
        answered = [q["status"] for q in sim.requests(path=path, method="POST", since=seq)]
        after = sim.state_of(ADA)
        if fault == "refused":
            assert (r.returncode, r.stdout, r.stderr) == (1, "", 'korvella: api error 500: {"error":"store down"}\n')
            assert answered == [500], name
            assert after == before, name
            continue
        if (fault, name) == ("lost once", "task add"):
            assert (r.returncode, r.stderr) == (0, APPLIED), r.stderr
            assert json.loads(r.stdout)["title"] == "Pay rent"
        else:
            assert (r.returncode, r.stdout) == (1, ""), (name, r.stderr)
            assert r.stderr.startswith(MAY_HAVE_BEEN_APPLIED[0]) and r.stderr.endswith(MAY_HAVE_BEEN_APPLIED[1]), \
                (name, r.stderr)
        assert answered[0] < 300, (name, answered)
        made = {"task add": "tasks", "project add": "projects"}.get(name)
        if made:  # once, even where the task went out twice
            assert len(after[made]) == len(before[made]) + 1, name
    assert len(sim.task(task["id"])["comments"]) == (0 if fault == "refused" else 1)
