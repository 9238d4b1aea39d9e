"""A read that fails on the way to a task's write, through the programs: the key reads of a rename
that gives a task of a shared project its own key, of a member's rename through the project's
door, and of a move out of the project. A 500, a cut answer or one that does not decode stops the
command with exit 1 and says which read stopped it and whether the key request had gone out;
where a key is missing or does not open, the refusals keep their own texts. Run again, the same
command completes."""
import pytest

from auth_support import kv  # noqa: F401
from share_support import Person

ADA, MARK = "ada@korvella.example", "mark@korvella.example"
READ_MATERIALS = "/api/sharing/resources/read-materials"
FAULTS = {
    "500": {"status": 500, "json": {"error": "store unavailable"}},
    "cut": {"cut": 0},
    "garbled": {"status": 200, "body": '{"epochs": ['},
}
BEFORE = ("before writing anything (", "; running the same command again is safe\n")
AFTER = ("after its key request gave the task a key of its own (",
         "; running the same command again finishes it\n")
ROTATION = "/api/sharing/tasks/{t}/rotate-project-leaf"


@pytest.fixture
def crew(sim, kv, tmp_path):
    """Ada's shared project with Mark as an editor: a task waiting for its own key, one with a key
    of its own, and one whose key came with a comment while its title stayed under the project's
    key; and a private project to move them to."""
    ada, mark = Person(sim, kv, tmp_path, ADA), Person(sim, kv, tmp_path, MARK)
    team = sim.create_project(ADA, name="Crew", shared=True, members=[{"email": MARK, "role": "editor"}])
    team = team["record"]["id"]
    waiting, keyed, commented = sim.add_tasks(ADA, [
        {"projectId": team, "keyMode": "pending", "content": {"title": "Waiting"}},
        {"projectId": team, "content": {"title": "Keyed"}},
        {"projectId": team, "keyMode": "pending", "content": {"title": "Commented"}}])
    ada.applied("task", "comment", "add", commented["id"], input="First\n")
    home = sim.create_project(ADA, name="Home")["record"]["id"]
    ids = {"p": team, "home": home, "waiting": waiting["id"], "keyed": keyed["id"], "commented": commented["id"]}
    return {"ada": ada, "mark": mark}, ids


def writes_since(sim, seq):
    return [(r["method"], r["path"]) for r in sim.requests(since=seq)
            if r["method"] != "GET" and r["path"] != READ_MATERIALS]


# (who, task, command, the read that fails and which of its kind, the fault, what was written)
CASES = [
    ("ada", "waiting", "rename", "/api/sharing/resource-keys/{p}/epochs", 0, "500", BEFORE),
    ("ada", "waiting", "rename", "/api/sharing/resource-keys/{p}/epochs", 0, "garbled", BEFORE),
    ("ada", "waiting", "rename", "/api/sharing/resource-keys/{p}/epochs", 2, "500", AFTER),
    ("mark", "keyed", "rename", "/api/sharing/resources/{p}/epoch-keys", 0, "500", BEFORE),
    ("mark", "keyed", "rename", "/api/sharing/resources/{t}/wraps", 0, "cut", BEFORE),
    ("mark", "waiting", "rename", "/api/sharing/resources/{t}/wraps", 0, "500", AFTER),
    ("ada", "waiting", "move", "/api/sharing/resource-keys/{p}/epochs", 1, "500", AFTER),
    ("ada", "commented", "move", "/api/sharing/resource-keys/{p}/epochs", 0, "500", BEFORE),
]


@pytest.mark.parametrize("who, task, command, path, after, fault, written", CASES,
                         ids=[f"{w} {c} {t} {p} {a} {f}" for w, t, c, p, a, f, _ in CASES])
def test_a_task_write_stopped_by_a_failed_key_read_says_so_and_the_same_command_finishes_it(
        sim, crew, who, task, command, path, after, fault, written):
    people, ids = crew
    person, tid = people[who], ids[task]
    args = (("task", "set", tid, "--project", ids["home"]) if command == "move"
            else ("task", "set", tid))
    typed = "Renamed\n" if command == "rename" else None
    seq = sim.requests()[-1]["seq"]
    sim.add_fault(path.format(t=tid, **ids), method="GET", after=after, **FAULTS[fault])
    r = person.run(*args, input=typed, timeout=120)
    sim.clear_faults()
    assert (r.returncode, r.stdout) == (1, ""), r.stderr
    assert r.stderr.startswith(f"korvella: refused: the write of task {tid} stopped at a failed read {written[0]}"), \
        r.stderr
    assert r.stderr.endswith(written[1]), r.stderr
    rotation = [("POST", ROTATION.format(t=tid))] if written is AFTER else []
    assert writes_since(sim, seq) == rotation

    person.applied(*args, input=typed)
    held = sim.task(tid)["record"]
    if command == "move":
        assert held["projectId"] == ids["home"]
    assert people["ada"].json("task", "get", tid)["title"] == ("Renamed" if command == "rename" else task.title())
