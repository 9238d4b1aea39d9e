"""A person's own tasks from the command line, end to end: every title, detail, comment,
relation label and attachment is sealed on this machine under the account's data key,
bound to its own record, and the simulator confirms that none of it left in plain text."""
import json
import os
import stat
import subprocess

import pytest

from task_cli_support import (APPLIED, EMAIL, account_sealed, applied, cli, never_sent,  # noqa: F401
                              output, sealed)
from auth_support import account, kv, paths  # noqa: F401
from conftest import KORVELLA_MCP


@pytest.fixture
def home(sim, account):
    return sim.create_project(EMAIL, name="Home")["record"]["id"]


def add(cli, project, content, *flags):
    return applied(cli.korvella("task", "add", "--project", project, *flags, input=content))


def test_tasks_are_added_listed_shown_changed_closed_and_deleted(sim, cli, home, tmp_path):
    milk = add(cli, home, "Buy milk\nTwo litres\nsemi-skimmed\n")
    assert (milk["title"], milk["details"], milk["priority"], milk["project"]) == \
        ("Buy milk", "Two litres\nsemi-skimmed", "Medium", "Home")
    label = sim.add_labels(EMAIL, [{"name": "Errands"}])[0]["id"]
    content_file = tmp_path / "plumber.txt"
    content_file.write_text("\ufeffCall the plumber\r\n")
    plumber = applied(cli.korvella("task", "add", "--project", home, "--content-file", str(content_file),
                                   "--priority", "High", "--due", "2026-06-05T14:00:00Z", "--label", label,
                                   "--duration", "30", input="ignored when a file is given\n"))
    assert (plumber["title"], plumber["details"], plumber["labels"], plumber["dueAt"]) == \
        ("Call the plumber", None, ["Errands"], "2026-06-05T14:00:00Z")
    plants = add(cli, home, "Water the plants\n", "--recur", "Daily", "--due", "2026-06-01T08:00:00Z")
    series = sim.task(plants["id"])["record"]["recurrenceSeriesId"]
    assert series

    rows = cli.korvella("task", "list")
    assert rows.returncode == 0 and rows.stderr == "3 task(s)\n"
    assert f"[ ] Buy milk  (priority=Medium, project=Home)  {milk['id']}" in rows.stdout.splitlines()
    assert sorted(v["title"] for v in output(cli.korvella("task", "list", "--json"))) == \
        ["Buy milk", "Call the plumber", "Water the plants"]
    quiet = cli.korvella("task", "list", "--quiet")
    assert (quiet.returncode, quiet.stdout) == (0, "3\n")
    assert [v["id"] for v in output(cli.korvella("--json", "task", "list", "--contains", "MILK"))] == [milk["id"]]
    assert [v["id"] for v in output(cli.korvella("--json", "task", "list", "--label", "errands"))] == \
        [plumber["id"]]
    assert [v["title"] for v in output(cli.korvella("--json", "task", "list", "--project", "home", "--sort",
                                                    "title"))] == ["Buy milk", "Call the plumber",
                                                                   "Water the plants"]

    shown = cli.korvella("task", "get", milk["id"])
    assert shown.returncode == 0, shown.stderr
    assert shown.stdout.splitlines()[1:] == ["    Two litres", "semi-skimmed"]

    # A title alone changes the title; the details stay, as everything the edit does not name.
    retitled = applied(cli.korvella("task", "set", milk["id"], input="Buy oat milk\n"))
    assert (retitled["title"], retitled["details"]) == ("Buy oat milk", "Two litres\nsemi-skimmed")
    moved_due = applied(cli.korvella("task", "set", milk["id"], "--priority", "Low", "--due",
                                     "2026-07-01T09:00:00Z"))
    assert (moved_due["title"], moved_due["priority"], moved_due["dueAt"]) == \
        ("Buy oat milk", "Low", "2026-07-01T09:00:00Z")

    assert applied(cli.korvella("task", "done", milk["id"]))["isCompleted"] is True
    assert milk["id"] not in {v["id"] for v in output(cli.korvella("--json", "task", "list"))}
    assert milk["id"] in {v["id"] for v in output(cli.korvella("--json", "task", "list", "--all"))}
    assert applied(cli.korvella("task", "reopen", milk["id"]))["isCompleted"] is False

    # A scope goes out as given, one encoded query value, and the service judges it; "ThisOccurrence"
    # in any letter case asks nothing, so the piped title needs no --yes.
    def refused_scope(scope):
        return ('korvella: api error 400: {"title":"Bad Request","status":400,"detail":"recurrenceScope must be '
                f"one of ThisOccurrence, ThisAndFollowing, EntireSeries, got '{scope}'\"}}\n")
    kept = cli.korvella("task", "set", plants["id"], "--scope", "thisOCCURRENCE", input="Water the plants\n")
    assert (kept.returncode, kept.stderr) == (1, refused_scope("thisOCCURRENCE"))
    [put] = sim.requests(path="/api/tasks/" + plants["id"], method="PUT")
    assert json.loads(put["body"])["recurrenceScope"] == "thisOCCURRENCE"
    hostile = cli.korvella("task", "rm", plants["id"], "--scope", "EntireSeries&x=1", "--yes")
    assert (hostile.returncode, hostile.stderr) == (1, refused_scope("EntireSeries&x=1"))
    deleted = cli.korvella("task", "rm", plants["id"], "--scope", "EntireSeries", "--yes")
    assert applied(deleted) == {"deleted": True, "id": plants["id"], "recurrenceScope": "EntireSeries"}
    assert [r["query"] for r in sim.requests(path="/api/tasks/" + plants["id"], method="DELETE")] == \
        ["recurrenceScope=EntireSeries%26x%3D1", "recurrenceScope=EntireSeries"]

    for task in (milk, plumber):
        account_sealed(sealed(sim, f"task:{task['id']}"))
    account_sealed(sealed(sim, f"series:{series}"))
    never_sent(sim, "Buy milk", "Two litres", "semi-skimmed", "Call the plumber", "Water the plants",
               "Buy oat milk")


def test_comments_carry_their_mentions_in_plain_ids_and_their_bodies_sealed(sim, cli, home):
    task = add(cli, home, "Plan the trip\n")
    member = "0191F2C4-1111-7111-8111-1111111111AA"
    body = f"Ask [Mark](user:{member}) and [M.](user:{member.lower()}) about dates"
    comment = applied(cli.korvella("task", "comment", "add", task["id"], input=body + "\n"))
    assert (comment["body"], comment["authorAgentId"]) == (body, None)
    held = sim.task(task["id"])["comments"][0]
    assert (held["resourceId"], held["mentionedMemberIds"]) == (task["id"], [member.lower()])
    account_sealed(sealed(sim, f"comment:{comment['id']}"))

    changed = applied(cli.korvella("task", "comment", "set", task["id"], comment["id"], input="Dates agreed\n"))
    assert changed["body"] == "Dates agreed"
    listing = applied(cli.korvella("task", "comment", "list", task["id"]))
    assert (listing["count"], [c["body"] for c in listing["comments"]], listing["taskId"]) == \
        (1, ["Dates agreed"], task["id"])
    removed = applied(cli.korvella("task", "comment", "rm", task["id"], comment["id"], "--yes"))
    assert removed == {"commentId": comment["id"], "deleted": True, "taskId": task["id"]}
    assert output(cli.korvella("--json", "task", "comment", "list", task["id"]))["count"] == 0
    never_sent(sim, "about dates", "Dates agreed")


def test_a_request_whose_reused_connection_closes_unanswered_is_sent_once(sim, cli, home):
    task = add(cli, home, "Plan the trip\n")
    comments = f"/api/tasks/{task['id']}/comments"
    sim.add_fault(comments, method="POST", drop=True, reused=True)
    r = cli.korvella("task", "comment", "add", task["id"], input="Bring the maps\n")
    # The request went out: whether the service applied it nobody here can tell.
    assert (r.returncode, r.stdout, r.stderr) == (
        1, "", "korvella: the write may have been applied: its request went out, but no whole answer came back "
               f"(http error: error sending request for url ({sim.url}{comments}): the connection closed before any "
               "answer); list what it writes before running it again, or it may be applied twice\n")
    [dropped] = sim.requests(path=comments, method="POST")
    assert dropped["fault"]["drop"] is True
    assert sim.task(task["id"])["comments"] == []

    # A creation alone is sent once more, with the same body and so the same task id.
    sim.add_fault("/api/tasks/", method="POST", drop=True, reused=True)
    sim.clear_requests()
    packed = add(cli, home, "Pack the bags\n")
    first, second = sim.requests(path="/api/tasks/", method="POST")
    assert (first["fault"]["drop"], second["fault"]) == (True, None)
    assert first["body"] == second["body"] and first["connection"] != second["connection"]
    assert [t["id"] for t in output(cli.korvella("--json", "task", "list")) if t["title"] == "Pack the bags"] == \
        [packed["id"]]


def test_relations_read_a_label_only_for_the_custom_kind(sim, cli, home, tmp_path):
    source, target = add(cli, home, "Pour the floor\n"), add(cli, home, "Lay the tiles\n")
    unread = tmp_path / "absent-file"  # a kind without a label never opens the content file
    blocks = applied(cli.korvella("task", "relation", "add", source["id"], target["id"], "--kind", "Blocks",
                                  "--content-file", str(unread)))
    assert (blocks["kind"], blocks["customLabel"]) == ("Blocks", None)
    custom = applied(cli.korvella("task", "relation", "add", target["id"], source["id"], "--kind", "Custom",
                                  input="waits for\nthis line is dropped\n"))
    assert custom["customLabel"] == "waits for"
    account_sealed(sealed(sim, f"taskrelation:{custom['id']}"))

    seen = applied(cli.korvella("task", "relation", "list", target["id"]))
    assert [r["id"] for r in seen["activeBlockers"]] == [blocks["id"]]
    assert {r["id"] for r in seen["incoming"]} == {blocks["id"]}
    assert [r["customLabel"] for r in seen["outgoing"]] == ["waits for"]
    assert applied(cli.korvella("task", "relation", "rm", target["id"], blocks["id"], "--yes")) == \
        {"deleted": True, "relationId": blocks["id"], "taskId": target["id"]}
    never_sent(sim, "waits for", "this line is dropped", "Pour the floor", "Lay the tiles")


def test_an_attachment_is_sealed_with_its_name_and_comes_back_whole(sim, cli, home, tmp_path):
    task = add(cli, home, "File the receipts\n")
    original = tmp_path / "Receipt March.TXT"
    data = "receipt total 42.17\n".encode() + bytes(range(256))
    original.write_bytes(data)
    added = applied(cli.korvella("task", "attach", "add", task["id"], "--file", str(original)))
    assert (added["fileName"], added["contentType"], added["taskId"]) == \
        ("Receipt March.TXT", "text/plain", task["id"])
    uploads = sim.requests(method="POST", path=f"/api/tasks/{task['id']}/attachments/file")
    assert len(uploads) == 1
    account_sealed(sealed(sim, f"attachment:{added['id']}"))
    account_sealed(sealed(sim, f"attachmentbytes:{added['id']}"))

    downloads = tmp_path / "downloads"
    downloads.mkdir()
    got = cli.korvella("task", "attach", "get", task["id"], added["id"], "--out", str(downloads))
    written = downloads / "Receipt March.TXT"
    assert output(got) == {"attachmentId": added["id"], "bytesWritten": len(data), "contentType": "text/plain",
                           "fileName": "Receipt March.TXT", "out": str(written), "taskId": task["id"]}
    assert got.stderr == f"wrote {len(data)} byte(s) to {written}\n"
    assert written.read_bytes() == data and stat.S_IMODE(os.stat(written).st_mode) == 0o600

    # A path the user names is replaced whole; the same name in the directory is never replaced.
    named = tmp_path / "named.bin"
    named.write_bytes(b"old")
    assert output(cli.korvella("--json", "task", "attach", "get", task["id"], added["id"], "--out",
                               str(named)))["out"] == str(named)
    assert named.read_bytes() == data
    into_folder = ("task", "attach", "get", task["id"], added["id"], "--out", str(downloads))
    written.write_bytes(b"kept")
    again = cli.korvella(*into_folder)
    assert (again.returncode, again.stdout, again.stderr) == (
        6, "", f"korvella: configuration error: could not write attachment file: {written} already exists; the name "
        "comes from the attachment, so a file is not replaced under it: give `--out FOLDER/NAME` to replace it, or "
        "remove it\n")
    assert written.read_bytes() == b"kept"
    # Each way out it names: the file named itself is replaced; once removed, the folder takes it again.
    assert output(cli.korvella("--json", *into_folder[:-1], str(written)))["out"] == str(written)
    assert written.read_bytes() == data
    written.unlink()
    assert output(cli.korvella("--json", *into_folder))["out"] == str(written)
    assert written.read_bytes() == data
    # A sealed name of three dots is a name here ("." and ".." are not).
    [dots] = sim.add_tasks(EMAIL, [{"projectId": home, "content": {"title": "Dots"},
                                    "attachments": [{"fileName": "...", "data": "dotted"}]}])
    dotted = sim.task(dots["id"])["attachments"][0]["id"]
    assert output(cli.korvella("--json", "task", "attach", "get", dots["id"], dotted, "--out",
                               str(downloads)))["out"] == str(downloads / "...")
    assert (downloads / "...").read_text() == "dotted"

    removed = applied(cli.korvella("task", "attach", "rm", task["id"], added["id"], "--yes"))
    assert removed == {"attachmentId": added["id"], "deleted": True, "taskId": task["id"]}
    never_sent(sim, "receipt total", "Receipt March")


def test_task_add_with_a_cached_session_sends_exactly_its_requests(sim, cli, home):
    # The session: the key material, nothing else. The operation: the parent when one is
    # given, the project list, the project key's recovery (which finds none: the project is
    # private), the create. No second round trip anywhere.
    parent = add(cli, home, "Parent\n")
    for flags, parent_read in (((), []), (("--parent", parent["id"]), [("GET", f"/api/tasks/{parent['id']}")])):
        sim.clear_requests()
        add(cli, home, "Child\n", *flags)
        assert paths(sim.requests()) == [
            ("GET", "/api/account/key-material"),
            *parent_read,
            ("GET", "/api/projects/"),
            ("GET", "/api/sharing/grants"),
            ("GET", f"/api/sharing/resource-keys/{home}"),
            ("POST", "/api/tasks/"),
        ], flags


def test_a_personal_projects_task_key_opens_with_the_account_key(sim, cli, account):
    board = sim.create_project(EMAIL, name="Board", taskKeyPrefix="BRD")["record"]["id"]
    task = add(cli, board, "Numbered\n")
    assert task["taskKey"] == f"BRD-{task['taskKeyNumber']}"
    shown = cli.korvella("task", "get", task["id"])
    assert shown.returncode == 0, shown.stderr
    assert f"key=BRD-{task['taskKeyNumber']}" in shown.stdout.splitlines()[0]


def test_a_leap_seconds_fraction_sorts_after_the_second_before_it_everywhere(sim, cli, home, tmp_path):
    """Due earlier first, in the listing, in search, in a plaintext export and over MCP: a leap
    second's half (made first) comes after the tenth before it, written with another offset."""
    leap, before = sim.add_tasks(EMAIL, [
        {"projectId": home, "dueAt": "2016-12-31T23:59:60.5Z", "content": {"title": "Leap sweep"}},
        {"projectId": home, "dueAt": "2016-12-31T23:59:59.9+00:00", "content": {"title": "Last sweep"}}])
    expected = [before["id"], leap["id"]]
    assert [t["id"] for t in output(cli.korvella("--json", "task", "list"))] == expected
    assert [h["id"] for h in output(cli.korvella("--json", "search", "sweep"))] == expected
    exported = tmp_path / "plain.json"
    assert cli.korvella("export", "--plaintext", "--out", str(exported)).returncode == 0
    assert [t["id"] for t in json.loads(exported.read_text())["tasks"]] == expected

    host = "".join(json.dumps(m) + "\n" for m in (
        {"jsonrpc": "2.0", "id": 1, "method": "initialize",
         "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "t", "version": "1"}}},
        {"jsonrpc": "2.0", "method": "notifications/initialized"},
        {"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": "list_tasks", "arguments": {}}}))
    served = subprocess.run([KORVELLA_MCP], input=host, env=dict(cli.env, KORVELLA_EMAIL=EMAIL), capture_output=True,
                            text=True, timeout=60)
    assert served.returncode == 0, served.stderr
    [answer] = [m for m in map(json.loads, served.stdout.splitlines()) if m.get("id") == 2]
    listed = json.loads(answer["result"]["content"][0]["text"])
    assert [t["id"] for t in listed["tasks"]] == expected
