"""Tasks of a shared project from the command line: content sealed under the keys the
project's members hold (a task's own key wrapped under the project key), readable at older
key epochs after a rotation, a waiting task given its leaf key on its first write, comments
and attachments under the task's write key, and the move out of the project with the whole
subtree, its comments and its attachment sealed again."""
import json
import os
import subprocess

import pytest

from task_cli_support import (EMAIL, PASSWORD, account_sealed, applied, dry_run, never_sent, output,  # noqa: F401
                              resource_sealed, sealed, writes)
from auth_support import kv  # noqa: F401
from conftest import KORVELLA_MCP
from share_support import Person

MEMBER = "mark@korvella.example"


@pytest.fixture
def account(sim):
    """The owner: an account with a sharing identity, which signs its members' roles."""
    return sim.create_account(EMAIL, PASSWORD, sharingIdentity=True)


@pytest.fixture
def owner(kv, account):
    kv.login()
    kv.env["KORVELLA_PASSWORD"] = PASSWORD
    return kv


@pytest.fixture
def member(sim, kv, tmp_path, owner):
    """Runs `korvella` as Mark, an editor of the project, from his own configuration."""
    sim.create_account(MEMBER, PASSWORD, sharingIdentity=True)
    extra = {"KORVELLA_CONFIG_DIR": str(tmp_path / "mark"), "KORVELLA_EMAIL": MEMBER, "KORVELLA_PASSWORD": PASSWORD}

    def run(*args, **kw):
        return kv.korvella(*args, extra_env=extra, **kw)
    return run


@pytest.fixture
def team(sim, member):
    """A shared project at key epochs 0 and 1, with Mark as an editor."""
    made = sim.create_project(EMAIL, name="Team", shared=True, epochs=2, members=[{"email": MEMBER, "role": "editor"}])
    return made["record"]["id"]


def test_content_stays_readable_across_key_epochs_for_the_owner_and_the_member(sim, owner, member, team):
    [old] = sim.add_tasks(EMAIL, tasks=[{"projectId": team, "content": {"title": "Old plan"}}])
    sim.rotate_project_key(team)
    added = applied(owner.korvella("task", "add", "--project", team, input="Kick-off agenda\nRoom 4\n"))
    assert (added["title"], added["details"]) == ("Kick-off agenda", "Room 4")
    entry = sealed(sim, f"task:{added['id']}")
    assert entry["scheme"] == 3 and entry["openedBy"]["key"] == "resource"

    for run in (owner.korvella, member):
        listed = output(run("--json", "task", "list", "--project", "team"))
        assert sorted(v["title"] for v in listed) == ["Kick-off agenda", "Old plan"]
        assert all("__undecryptable" not in v for v in listed)
    assert output(member("--json", "task", "get", old["id"]))["title"] == "Old plan"
    never_sent(sim, "Kick-off agenda", "Room 4")


def test_a_waiting_task_gets_its_leaf_key_on_its_first_write_but_never_in_a_dry_run(sim, owner, member, team):
    [task] = sim.add_tasks(EMAIL, tasks=[{"projectId": team, "content": {"title": "Waiting"}, "keyMode": "pending"}])
    sim.clear_requests()
    preview = dry_run(owner.korvella("task", "set", task["id"], "--dry-run", input="Renamed\n"), "update_task")
    assert preview["proposed"]["title"] == "Renamed"
    assert writes(sim.requests()) == []

    # The first comment needs the task's write key: the task gets its leaf key, and the comment
    # is sealed under it, at the project key's current epoch, for every member to read.
    comment = applied(owner.korvella("task", "comment", "add", task["id"], input="Agenda first\n"))
    rotations = [p for _, p in writes(sim.requests()) if p.endswith("/rotate-project-leaf")]
    assert rotations == [f"/api/sharing/tasks/{task['id']}/rotate-project-leaf"]
    resource_sealed(sealed(sim, f"comment:{comment['id']}"), task["id"], 1)
    listing = applied(member("task", "comment", "list", task["id"]))
    assert [c["body"] for c in listing["comments"]] == ["Agenda first"]
    never_sent(sim, "Agenda first", "Renamed")


def test_comments_and_attachments_use_the_write_key_and_move_out_with_the_task(sim, owner, member, team, tmp_path):
    task = applied(owner.korvella("task", "add", "--project", team, input="Budget\n"))
    comment = applied(member("task", "comment", "add", task["id"], input="Numbers look fine\n"))
    held = sim.task(task["id"])
    resource = held["record"]["resourceId"]
    assert held["comments"][0]["resourceId"] == resource
    assert sealed(sim, f"comment:{comment['id']}")["openedBy"]["resourceId"] == resource

    sheet = tmp_path / "budget.csv"
    sheet.write_bytes(b"rent,1200\nfood,400\n")
    attached = applied(owner.korvella("task", "attach", "add", task["id"], "--file", str(sheet)))
    assert sim.requests(method="POST", path=f"/api/tasks/{task['id']}/attachments/member")
    assert sealed(sim, f"attachmentbytes:{attached['id']}")["scheme"] == 3
    fetched = tmp_path / "from-mark.csv"
    output(member("--json", "task", "attach", "get", task["id"], attached["id"], "--out", str(fetched)))
    assert fetched.read_bytes() == sheet.read_bytes()

    # Out of the shared project into a private one: everything is sealed again for the owner alone.
    home = sim.create_project(EMAIL, name="Home")["record"]["id"]
    before = len(sim.blobs())
    moved = applied(owner.korvella("task", "set", task["id"], "--project", home))
    assert (moved["title"], sim.task(task["id"])["record"]["projectId"]) == ("Budget", home)
    resealed = sim.blobs()[before:]
    for binding in (f"task:{task['id']}", f"comment:{comment['id']}", f"attachment:{attached['id']}",
                    f"attachmentbytes:{attached['id']}"):
        assert [e for e in resealed if e.get("binding") == binding and e["opened"] and e["asExpected"]], binding
    listing = applied(owner.korvella("task", "comment", "list", task["id"]))
    assert [c["body"] for c in listing["comments"]] == ["Numbers look fine"]
    back = tmp_path / "back.csv"
    output(owner.korvella("--json", "task", "attach", "get", task["id"], attached["id"], "--out", str(back)))
    assert back.read_bytes() == sheet.read_bytes()
    never_sent(sim, "Budget", "Numbers look fine", "rent,1200", "budget.csv")


NINA = "nina@korvella.example"


def mcp_reads(person, task_id):
    """get_task and list_task_comments through korvella-mcp, as that person's host runs it."""
    calls = [("get_task", {"id": task_id}), ("list_task_comments", {"task_id": task_id})]
    host = [{"jsonrpc": "2.0", "id": 0, "method": "initialize",
             "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "t", "version": "1"}}},
            {"jsonrpc": "2.0", "method": "notifications/initialized"}]
    host += [{"jsonrpc": "2.0", "id": i, "method": "tools/call", "params": {"name": name, "arguments": args}}
             for i, (name, args) in enumerate(calls, 1)]
    served = subprocess.run([KORVELLA_MCP], input="".join(json.dumps(m) + "\n" for m in host),
                            env=dict(person.kv.env, **person.extra), capture_output=True, text=True, timeout=60)
    assert served.returncode == 0, served.stderr
    answers = {m["id"]: m["result"] for m in map(json.loads, served.stdout.splitlines()) if m.get("id")}
    assert not any(a.get("isError") for a in answers.values()), answers
    return [json.loads(answers[i]["content"][0]["text"]) for i in (1, 2)]


def test_a_task_waiting_for_its_own_key_reads_for_the_owner_and_every_member_before_and_after_a_members_rename(
        sim, kv, tmp_path):
    """Another client left the task as it is before its first key: content and comments under the
    project's key. Everyone holding that key reads it all through every reader, and still does once
    a member's rename gives the task a key of its own."""
    people = [Person(sim, kv, tmp_path, email) for email in (EMAIL, MEMBER, NINA)]
    members = [{"email": MEMBER, "role": "editor"}, {"email": NINA, "role": "editor"}]
    team = sim.create_project(EMAIL, name="Crew", shared=True, members=members)["record"]["id"]
    [task] = sim.add_tasks(EMAIL, [{"projectId": team, "keyMode": "pending",
                                    "content": {"title": "Pick the venue", "details": "Near the station"},
                                    "comments": [{"body": "Ask Mark"}, {"body": "Two rooms", "email": NINA}]}])
    tid = task["id"]
    assert sim.task(tid)["sealedUnder"]["resourceId"] == team
    bodies = ["Ask Mark", "Two rooms"]

    def reads(person, title, details):
        [row] = person.json("task", "list", "--project", team)
        got = person.json("task", "get", tid)
        [found] = [r for r in person.json("search", title.split()[-1]) if r["id"] == tid]
        [exported] = [t for t in json.loads(person.run("export", "--plaintext").stdout)["tasks"] if t["id"] == tid]
        opened = [(v["title"], v.get("details"), v.get("__undecryptable")) for v in (row, got, found, exported)]
        assert opened == [(title, details, None)] * 4, (person.email, opened)
        assert [c["body"] for c in person.applied("task", "comment", "list", tid)["comments"]] == bodies, person.email

    for person in people:
        reads(person, "Pick the venue", "Near the station")
    got, comments = mcp_reads(people[2], tid)
    assert (got["title"], [c["body"] for c in comments["comments"]]) == ("Pick the venue", bodies)

    # Mark's rename gives the task its key: the title moves under it, the comments stay where
    # their authors sealed them.
    people[1].applied("task", "set", tid, input="Pick the hall\nBy the river\n")
    held = sim.task(tid)
    assert [held["sealedUnder"]["resourceId"]] + [c["sealedUnder"]["resourceId"] for c in held["comments"]] == \
        [tid, team, team]
    for person in people:
        reads(person, "Pick the hall", "By the river")
    got, comments = mcp_reads(people[2], tid)
    assert (got["title"], [c["body"] for c in comments["comments"]]) == ("Pick the hall", bodies)
