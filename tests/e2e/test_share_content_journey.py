"""What a share carries, through the programs with three accounts: comments and attachments
written while a task was private open for the owner and every member once the task or its
project is shared, each sealed again under the task's key; task keys numbered before a project
share read after it; a link made after a revocation opens the task for a reader who holds only
the link; and a move's preview opens the subtree the way the move does. A file of the owner's
whose download does not open stops the share before it writes; the comments the owner wrote
follow a carried file wherever they are sealed, and a member's comment that names one is
reported."""
import pytest

from auth_support import kv  # noqa: F401
from share_support import Person, accept, account, attachment_bytes, comment_bodies, resource, sealed_under
from task_cli_support import dry_run, never_sent

OWNER = "ada@korvella.example"
MARK = "mark@korvella.example"
NINA = "nina@korvella.example"


@pytest.fixture
def people(sim, kv, tmp_path):
    return Person(sim, kv, tmp_path, OWNER), Person(sim, kv, tmp_path, MARK), Person(sim, kv, tmp_path, NINA)


def attachments_of(sim, task_id):
    return sim.task(task_id)["attachments"]


def test_what_was_written_before_a_share_is_read_by_everyone_after_it_and_a_later_link_opens(
        sim, people, tmp_path):
    ada, mark, nina = people
    home = sim.create_project(OWNER, name="Home")["record"]["id"]
    launch = sim.create_project(OWNER, name="Launch")["record"]["id"]
    [deposit] = sim.add_tasks(OWNER, [{"projectId": home, "content": {"title": "Pay the deposit"},
                                       "comments": [{"body": "Due Friday"}],
                                       "attachments": [{"fileName": "invoice.pdf", "data": "%PDF-invoice"}]}])
    [receipt] = sim.add_tasks(OWNER, [{"projectId": home, "parentTaskId": deposit["id"],
                                       "content": {"title": "File the receipt"}, "comments": [{"body": "Scan it"}]}])
    [plan] = sim.add_tasks(OWNER, [{"projectId": launch, "content": {"title": "Plan the launch"},
                                    "comments": [{"body": "Venue first"}],
                                    "attachments": [{"fileName": "budget.csv", "data": "rent,1200\n"}]}])
    [room] = sim.add_tasks(OWNER, [{"projectId": launch, "parentTaskId": plan["id"],
                                    "content": {"title": "Book the room"}, "comments": [{"body": "Room 4 is free"}]}])

    # A task shared on its own: its comments, its subtask's and its attachment move under its key.
    assert sealed_under(sim, deposit["id"]) == [account(OWNER)] * 4
    accept(sim, ada.applied("share", "task", deposit["id"], MARK, "--role", "editor"))
    [invoice] = attachments_of(sim, deposit["id"])
    assert sealed_under(sim, deposit["id"]) == [resource(deposit["id"], 0)] * 4
    assert sealed_under(sim, receipt["id"]) == [resource(deposit["id"], 0)] * 2
    for person in (ada, mark):
        assert comment_bodies(person, deposit["id"]) == ["Due Friday"]
        assert comment_bodies(person, receipt["id"]) == ["Scan it"]
        assert attachment_bytes(person, tmp_path, deposit["id"], invoice["id"]) == b"%PDF-invoice"

    # A whole project: each top-level task's subtree moves under that task's key.
    for member in (MARK, NINA):
        accept(sim, ada.applied("share", "project", launch, member, "--role", "editor"))
    [budget] = attachments_of(sim, plan["id"])
    assert sealed_under(sim, plan["id"]) == [resource(plan["id"], 0)] * 4
    assert sealed_under(sim, room["id"]) == [resource(plan["id"], 0)] * 2
    for person in (ada, mark, nina):
        assert comment_bodies(person, plan["id"]) == ["Venue first"]
        assert comment_bodies(person, room["id"]) == ["Room 4 is free"]
        assert attachment_bytes(person, tmp_path, plan["id"], budget["id"]) == b"rent,1200\n"

    # A link made after a member of the task was removed: the key is at epoch 1, the rows were
    # written at 0, and the reader holds the current key only.
    grant = ada.applied("share", "task", deposit["id"], NINA)
    revoked = ada.applied("share", "revoke", grant["id"], "--yes")
    assert revoked["keyEpoch"] == 1
    link = ada.applied("share", "link", "create", deposit["id"], "--origin", "http://127.0.0.1:5173")
    assert link["keyEpoch"] == 1
    for task in (deposit, receipt):
        assert sealed_under(sim, task["id"])[0] == resource(deposit["id"], 1)
    read = nina.json("share", "link", "read", "--", link["token"], input=link["fragmentKey"])
    assert {row["title"] for row in read} == {"Pay the deposit", "File the receipt"}
    # The member who stays reads the rows at their new epoch.
    assert mark.json("task", "get", receipt["id"])["title"] == "File the receipt"
    never_sent(sim, "Due Friday", "Scan it", "%PDF-invoice", "invoice.pdf", "Venue first", "rent,1200", "budget.csv")


def test_a_comment_left_under_the_account_key_by_a_stopped_share_is_read_by_the_owner_and_carried_by_a_move(
        sim, people, tmp_path):
    ada, mark, _ = people
    home = sim.create_project(OWNER, name="Home")["record"]["id"]
    team = sim.create_project(OWNER, name="Team", shared=True, members=[{"email": MARK, "role": "editor"}])
    [task] = sim.add_tasks(OWNER, [{"projectId": home, "content": {"title": "Quarterly report"},
                                    "comments": [{"body": "Draft attached"}],
                                    "attachments": [{"fileName": "q3.txt", "data": "numbers"}]}])
    [comment] = sim.task(task["id"])["comments"]
    # The share stops before it reaches the comment (the attachment's copy goes up first, and
    # fails): the task is under its key, the comment is not.
    sim.add_fault(f"/api/tasks/{task['id']}/attachments/member", method="POST", status=500)
    failed = ada.run("share", "task", task["id"], MARK)
    assert failed.returncode == 1 and f"task {task['id']} is half shared (api error 500" in failed.stderr
    assert "run the same share again to finish it" in failed.stderr
    assert sealed_under(sim, task["id"]) == [resource(task["id"], 0)] + [account(OWNER)] * 3
    assert comment_bodies(ada, task["id"]) == ["Draft attached"]

    # Its preview opens every row, comment and attachment as the move itself will.
    preview = dry_run(ada.run("task", "set", task["id"], "--project", team["record"]["id"], "--dry-run"),
                      "update_task")
    assert (preview["subtreeRows"], preview["comments"], preview["attachments"]) == (1, 1, 1)
    ada.applied("task", "set", task["id"], "--project", team["record"]["id"])
    assert sealed_under(sim, task["id"]) == [resource(task["id"], 1)] * 4
    assert comment_bodies(mark, task["id"]) == ["Draft attached"]
    [attachment] = attachments_of(sim, task["id"])
    assert attachment_bytes(mark, tmp_path, task["id"], attachment["id"]) == b"numbers"


def test_task_keys_made_before_a_project_share_still_read_after_it(sim, people):
    ada, mark, _ = people
    project = ada.applied("project", "add", "--task-key-prefix", "wi", input="Website\n")["id"]
    before = [ada.applied("task", "add", "--project", project, input=f"{title}\n")["id"]
              for title in ("Fix the header", "Fix the footer")]
    accept(sim, ada.applied("share", "project", project, MARK, "--role", "editor"))
    after = ada.applied("task", "add", "--project", project, input="Fix the logo\n")["id"]
    expected = {before[0]: "WI-1", before[1]: "WI-2", after: "WI-3"}
    # The owner's listing and the member's read every key, with nothing marked unreadable (exit 0).
    for person in (ada, mark):
        listed = person.json("task", "list", "--project", project)
        assert {t["id"]: t["taskKey"] for t in listed} == expected, listed
        assert not any("__undecryptable" in t for t in listed)


@pytest.mark.parametrize("setup, refusal", [
    # A task still waiting for its leaf key: everything is under the project key, which both open.
    ("pending", None),
    # A row that opens under no key: the preview refuses as the move does, and nothing is written.
    ("corrupt", "could not decrypt task row {} under its current key; refusing to move (would leave the "
                "shared-project member with unreadable content)"),
])
def test_a_move_preview_refuses_exactly_what_the_move_refuses(sim, people, setup, refusal):
    ada, mark, _ = people
    team = sim.create_project(OWNER, name="Team", shared=True, members=[{"email": MARK, "role": "editor"}])
    home = sim.create_project(OWNER, name="Home")["record"]["id"]
    [task] = sim.add_tasks(OWNER, [{"projectId": team["record"]["id"], "content": {"title": "Waiting"},
                                    "keyMode": "pending", "comments": [{"body": "Kept"}]}])
    if setup == "corrupt":
        sim.corrupt("task", task["id"])
    preview = ada.run("task", "set", task["id"], "--project", home, "--dry-run")
    moved = ada.run("task", "set", task["id"], "--project", home)
    if refusal is None:
        shown = dry_run(preview, "update_task")
        assert (shown["comments"], shown["rotatesLeafKey"]) == (1, True) and moved.returncode == 0, moved.stderr
        assert shown["notChecked"] == ["the task's own key, which the move makes first (the service's plan for "
                                       "it is read only then)"]
        assert comment_bodies(ada, task["id"]) == ["Kept"]
    else:
        for r in (preview, moved):
            assert (r.returncode, r.stderr) == (1, f"korvella: refused: {refusal.format(task['id'])}\n")
        assert sim.task(task["id"])["record"]["projectId"] == team["record"]["id"]


def test_a_comment_naming_a_carried_attachment_names_its_copy_after_the_share(sim, people, tmp_path):
    """An attachment goes up again under a new id; the comments the same share seals again
    follow it, on the task or elsewhere in the shared project, also when the share stopped
    after the copy went up and was run again."""
    ada, mark, nina = people
    home = sim.create_project(OWNER, name="Home")["record"]["id"]
    launch = sim.create_project(OWNER, name="Launch")["record"]["id"]
    [deposit] = sim.add_tasks(OWNER, [{"projectId": home, "content": {"title": "Pay the deposit"},
                                       "attachments": [{"fileName": "invoice.pdf", "data": "%PDF-invoice"}]}])
    [invoice] = attachments_of(sim, deposit["id"])
    ada.applied("task", "comment", "add", deposit["id"], input=f"Paid, see attachment:{invoice['id']}.\n")

    shared = ada.applied("share", "task", deposit["id"], MARK)
    [moved] = shared["carriedAttachments"]
    assert moved["from"] == invoice["id"] and moved["to"] != invoice["id"]
    assert [a["id"] for a in attachments_of(sim, deposit["id"])] == [moved["to"]]
    accept(sim, shared)
    for person in (ada, mark):
        assert comment_bodies(person, deposit["id"]) == [f"Paid, see attachment:{moved['to']}."]
        assert attachment_bytes(person, tmp_path, deposit["id"], moved["to"]) == b"%PDF-invoice"

    # A project: a comment of one task names another task's attachment. The first run stops
    # once the copy is up, at the comment; the second finds the copy and points the comment at it.
    [plan, room] = sim.add_tasks(OWNER, [
        {"projectId": launch, "content": {"title": "Plan the launch"},
         "attachments": [{"fileName": "budget.csv", "data": "rent,1200\n"}]},
        {"projectId": launch, "content": {"title": "Book the room"}}])
    [budget] = attachments_of(sim, plan["id"])
    ada.applied("task", "comment", "add", room["id"], input=f"Fits attachment:{budget['id']}\n")
    [note] = sim.task(room["id"])["comments"]
    sim.add_fault(f"/api/tasks/{room['id']}/comments/{note['id']}", method="PUT", status=500)
    stopped = ada.run("share", "project", launch, NINA)
    assert stopped.returncode == 1 and "run the same share again to finish it" in stopped.stderr
    [copy] = [a for a in attachments_of(sim, plan["id"]) if a["id"] != budget["id"]]
    sim.clear_faults()
    again = ada.applied("share", "project", launch, NINA)
    assert again["carriedAttachments"] == [{"from": budget["id"], "to": copy["id"]}]
    assert [a["id"] for a in attachments_of(sim, plan["id"])] == [copy["id"]]
    accept(sim, again)
    assert comment_bodies(nina, room["id"]) == [f"Fits attachment:{copy['id']}"]
    assert attachment_bytes(nina, tmp_path, plan["id"], copy["id"]) == b"rent,1200\n"
    never_sent(sim, "Paid, see", "Fits attachment", "%PDF-invoice", "rent,1200")


def refusal_of_file(task_id, attachment_id):
    return (f"korvella: refused: attachment {attachment_id} of task {task_id} does not open; remove it "
            f"(`korvella task attach rm {task_id} {attachment_id}`) or run the share again\n")


def test_a_file_whose_download_does_not_open_stops_the_share_before_it_writes(sim, people, tmp_path):
    ada, mark, _ = people
    [task] = sim.add_tasks(OWNER, [{"content": {"title": "Sign the lease"}, "comments": [{"body": "Signed"}],
                                    "attachments": [{"fileName": "lease.pdf", "data": "%PDF-lease"}]}])
    [lease] = attachments_of(sim, task["id"])
    sim.add_fault(f"/storage/attachments/{lease['id']}", status=200, body="not a sealed file")
    sim.clear_requests()
    refused = ada.run("share", "task", task["id"], MARK)
    assert (refused.returncode, refused.stdout, refused.stderr) == (1, "", refusal_of_file(task["id"], lease["id"]))
    assert [r for r in sim.requests() if r["method"] != "GET"] == []
    assert sealed_under(sim, task["id"]) == [account(OWNER)] * 4

    # The download reads again: the same share carries the file.
    shared = ada.applied("share", "task", task["id"], MARK)
    [moved] = shared["carriedAttachments"]
    assert moved["from"] == lease["id"]
    accept(sim, shared)
    assert attachment_bytes(mark, tmp_path, task["id"], moved["to"]) == b"%PDF-lease"


def test_a_file_the_owner_cannot_open_is_left_as_it_is(sim, people, tmp_path):
    ada, mark, nina = people
    [task] = sim.add_tasks(OWNER, [{"content": {"title": "Compare quotes"}, "attachments": [
        {"fileName": "ours.txt", "data": "ours"}, {"fileName": "theirs.txt", "data": "theirs", "sealedUnder": NINA}]}])
    ours, theirs = attachments_of(sim, task["id"])
    shared = ada.applied("share", "task", task["id"], MARK)
    assert [m["from"] for m in shared["carriedAttachments"]] == [ours["id"]]
    held = {a["id"]: a for a in attachments_of(sim, task["id"])}
    assert held[theirs["id"]]["nameSealedUnder"] == account(NINA)
    assert held[shared["carriedAttachments"][0]["to"]]["bytesSealedUnder"] == resource(task["id"], 0)


def test_a_rerun_after_a_stop_points_the_comments_under_the_key_at_the_carried_file(sim, people, tmp_path):
    ada, mark, _ = people
    [task] = sim.add_tasks(OWNER, [{"content": {"title": "Sign the lease"},
                                    "attachments": [{"fileName": "lease.pdf", "data": "%PDF-lease"}]}])
    [lease] = attachments_of(sim, task["id"])
    sim.add_fault(f"/api/tasks/{task['id']}/attachments/member", method="POST", status=500)
    stopped = ada.run("share", "task", task["id"], MARK)
    assert stopped.returncode == 1 and "run the same share again to finish it" in stopped.stderr
    # Written while the share stood half done: under the task's key, naming the file it left behind.
    ada.applied("task", "comment", "add", task["id"], input=f"Signed, see attachment:{lease['id']}\n")
    assert sim.task(task["id"])["comments"][0]["sealedUnder"] == resource(task["id"], 0)

    again = ada.applied("share", "task", task["id"], MARK)
    [moved] = again["carriedAttachments"]
    accept(sim, again)
    for person in (ada, mark):
        assert comment_bodies(person, task["id"]) == [f"Signed, see attachment:{moved['to']}"]
    assert attachment_bytes(mark, tmp_path, task["id"], moved["to"]) == b"%PDF-lease"
    assert again["staleReferences"] == []


def test_a_members_comment_that_names_a_carried_file_is_reported_and_the_owners_follow_it(sim, people, tmp_path):
    ada, mark, nina = people
    # Shared with Mark, its file left under Ada's account key as an older build left it.
    [task] = sim.add_tasks(OWNER, [{"content": {"title": "Quarterly report"}, "keyMode": "own",
                                    "attachments": [{"fileName": "q3.txt", "data": "numbers", "sealedUnder": OWNER}]}])
    sim.share_task(OWNER, task["id"], [{"email": MARK, "role": "commenter", "status": "accepted"}])
    [q3] = attachments_of(sim, task["id"])
    mark.applied("task", "comment", "add", task["id"], input=f"attachment:{q3['id']} does not open for me\n")
    ada.applied("task", "comment", "add", task["id"], input=f"Numbers in attachment:{q3['id']}\n")
    theirs, _ = sim.task(task["id"])["comments"]

    shared = ada.applied("share", "task", task["id"], NINA)
    [moved] = shared["carriedAttachments"]
    assert comment_bodies(mark, task["id"]) == [f"attachment:{q3['id']} does not open for me",
                                                f"Numbers in attachment:{moved['to']}"]
    assert attachment_bytes(mark, tmp_path, task["id"], moved["to"]) == b"numbers"
    # Only Mark may edit his comment: it is named, with the id it should now name.
    assert shared["staleReferences"] == [{"taskId": task["id"], "commentId": theirs["id"],
                                          "authorUserId": mark.made["userId"], "from": q3["id"], "to": moved["to"]}]
