"""An owner's moves must never lock the owner out of a task: a machine that only saw a task's
lower epochs through another door (the project's ring) takes an owner ring that starts above
them, on both of the owner's machines; a ring without an epoch this machine made is refused.
Nor anyone else who reads it, unsaid: what was written before the task's key advanced moves
under the key of its own epoch; a grant not accepted yet, which the move cannot seal to, is
named with a way back that then gives every epoch; a move into an organization project names
who would lose the task; and another member's task without a key of its own, which only its
owner can give one, is refused before anything is written."""
import json
import os

from auth_support import kv  # noqa: F401
from org_support import row_commands
from share_support import resource, sealed_under
from task_cli_support import APPLIED, dry_run
from trust_support import EMAIL, EVE, MARK, NINA, ledger_way_back, people, sent_nothing, without_lines  # noqa: F401


def title(device, task, code=0):
    r = device.run("--json", "task", "get", task)
    assert r.returncode == code, (r.returncode, r.stdout, r.stderr)
    return json.loads(r.stdout)["title"]


def test_a_task_renamed_by_a_member_then_moved_home_by_its_owner_stays_the_owners(sim, people):
    ada, ada_laptop, mark = people[EMAIL], people.second(EMAIL), people[MARK]
    crew = sim.create_project(EMAIL, name="Crew", shared=True,
                              members=[{"email": MARK, "role": "editor", "status": "accepted"}])["record"]["id"]
    home = sim.create_project(EMAIL, name="Home")["record"]["id"]
    [task] = sim.add_tasks(EMAIL, tasks=[{"projectId": crew, "keyMode": "pending", "content": {"title": "Plan"}}])
    mark.applied("task", "set", task["id"], input="Renamed by Mark\n")
    assert title(ada, task["id"]) == "Renamed by Mark"
    ada.applied("task", "set", task["id"], "--project", home)
    assert title(ada, task["id"]) == "Renamed by Mark"
    r = ada.run("--json", "task", "list", "--project", home)
    assert r.returncode == 0, r.stderr
    ada.applied("task", "set", task["id"], input="Ada's plan\n")
    assert title(ada_laptop, task["id"]) == "Ada's plan"


def test_a_task_moved_into_and_out_of_a_shared_project_twice_stays_readable_on_both_machines(sim, people):
    ada, ada_laptop, mark = people[EMAIL], people.second(EMAIL), people[MARK]
    crew = sim.create_project(EMAIL, name="Crew", shared=True,
                              members=[{"email": MARK, "role": "editor", "status": "accepted"}])["record"]["id"]
    home = sim.create_project(EMAIL, name="Home")["record"]["id"]
    [task] = sim.add_tasks(EMAIL, tasks=[{"projectId": home, "content": {"title": "Errand"}}])
    for mover, destination in ((ada, crew), (ada_laptop, home), (ada, crew), (ada_laptop, home)):
        mover.applied("task", "set", task["id"], "--project", destination)
        readers = (ada, ada_laptop, mark) if destination == crew else (ada, ada_laptop)
        assert [title(device, task["id"]) for device in readers] == ["Errand"] * len(readers), destination
    ada_laptop.applied("task", "set", task["id"], input="Errand done\n")
    assert title(ada, task["id"]) == "Errand done"


def test_an_owner_ring_without_the_epoch_this_machine_made_is_refused_below_its_lowest_too(sim, people):
    ada = people[EMAIL]
    [task] = sim.add_tasks(EMAIL, tasks=[{"content": {"title": "Solo"}}])
    ada.applied("--yes", "share", "revoke", ada.applied("share", "task", task["id"], MARK)["id"])  # made 0, 1
    ledger = ada.file("advanced-key-epochs")
    without_lines(ledger, f"task:{task['id']} 0 ")
    # The retired key of epoch 0 served as epoch 2, epochs 0 and 1 hidden.
    sim.turn_hostile("inventedEpoch", EMAIL, resourceId=task["id"], fromEpoch=0, hidden=[0, 1])
    text = (f"the owner's keys the service gives for task {task['id']} hold epochs 2 but not epoch 1, which this "
            "device made; refusing them: with an epoch hidden, the newest may be an older key served as a new "
            "one. " + ledger_way_back(ledger, f"task {task['id']}", 1))
    sim.clear_requests()
    assert ada.refused("task", "set", task["id"], input="Renamed\n") == text
    sent_nothing(sim)
    r = ada.run("--json", "task", "get", task["id"])
    assert (r.returncode, r.stderr) == (7, f"korvella: refused: {text}\n")
    sim.end_hostile()
    ada.applied("task", "set", task["id"], input="Renamed\n")
    assert title(ada, task["id"]) == "Renamed"


def test_content_from_before_a_key_advance_moves_out_of_a_shared_project_under_its_own_epoch(sim, people, tmp_path):
    ada, ada_laptop = people[EMAIL], people.second(EMAIL)
    crew = sim.create_project(EMAIL, name="Crew", shared=True,
                              members=[{"email": MARK, "role": "editor", "status": "accepted"}])["record"]["id"]
    home = sim.create_project(EMAIL, name="Home")["record"]["id"]
    # One task whose title was written again at the new epoch, its comment and file still at the
    # old one; one with nothing written since the advance, the row itself at the old epoch too.
    tasks = sim.add_tasks(EMAIL, tasks=[{"projectId": crew, "content": {"title": title_text},
                                         "comments": [{"body": "Agreed"}],
                                         "attachments": [{"fileName": "notes.txt", "data": "the notes"}]}
                                        for title_text in ("Minutes", "Agenda")])
    renamed, untouched = (t["id"] for t in tasks)
    for tid in (renamed, untouched):
        sim.rotate_task_key(tid)  # another device's revocation advanced the task's key to epoch 1
    ada.applied("task", "set", renamed, input="Minutes, final\n")
    assert [s["epoch"] for s in sealed_under(sim, renamed)] == [1, 0, 0, 0]
    assert [s["epoch"] for s in sealed_under(sim, untouched)] == [0, 0, 0, 0]

    for tid, shown in ((renamed, "Minutes, final"), (untouched, "Agenda")):
        # The preview opens everything as the move does; the move seals it all at the next epoch.
        preview = dry_run(ada.run("task", "set", tid, "--project", home, "--dry-run"), "update_task")
        assert (preview["subtreeRows"], preview["comments"], preview["attachments"]) == (1, 1, 1)
        moved = ada.run("task", "set", tid, "--project", home)
        assert (moved.returncode, moved.stderr) == (0, APPLIED), moved.stderr
        assert sealed_under(sim, tid) == [resource(tid, 2)] * 4
        [attachment] = sim.task(tid)["attachments"]
        for device in (ada, ada_laptop):
            assert title(device, tid) == shown
            assert [c["body"] for c in device.applied("task", "comment", "list", tid)["comments"]] == ["Agreed"]
            out = tmp_path / f"notes-{tid}-{os.path.basename(device.config)}"
            got = device.run("task", "attach", "get", tid, attachment["id"], "--out", str(out))
            assert got.returncode == 0 and out.read_bytes() == b"the notes", got.stderr


def test_a_move_names_the_grant_not_accepted_yet_whose_way_back_then_gives_every_epoch(sim, people):
    ada, ada_laptop, mark, nina, eve = (people[EMAIL], people.second(EMAIL), people[MARK], people[NINA],
                                        people[EVE])
    crew = sim.create_project(EMAIL, name="Crew", shared=True,
                              members=[{"email": MARK, "role": "editor", "status": "accepted"}])["record"]["id"]
    home = sim.create_project(EMAIL, name="Home")["record"]["id"]
    [task] = sim.add_tasks(EMAIL, tasks=[{"projectId": home, "keyMode": "own", "content": {"title": "Mover"},
                                          "comments": [{"body": "Bring boxes"}]}])
    tid = task["id"]
    pending, _ = sim.share_task(EMAIL, tid, [{"email": NINA, "role": "commenter", "status": "pending"},
                                             {"email": EVE, "role": "editor", "status": "accepted"}])
    note = (f"{NINA} has not accepted grant {pending['id']} of task {tid} yet, and the move {{}} the task's new key "
            f"to accepted grants only: once they accept they {{}} open the task; {{}}`korvella share revoke "
            f"{pending['id']}`, then `korvella share task {tid} {NINA} --role commenter`, gives them every epoch")

    preview = dry_run(ada.run("task", "set", tid, "--project", crew, "--dry-run"), "update_task")
    assert preview["pendingGrants"] == [{"grantId": pending["id"], "member": NINA, "role": "commenter"}]
    assert preview["pendingGrantsNote"] == note.format("seals", "could not",
                                                       "move it once they have accepted, or after the move ")
    moved = ada.run("task", "set", tid, "--project", crew)
    warning = note.format("sealed", "cannot", "")
    assert (moved.returncode, moved.stderr) == (0, f"korvella: warning: {warning}\n" + APPLIED)
    # The grant accepted before the move (from either of Eve's machines), the project's member and
    # Ada's other machine read it.
    readers = (eve, people.second(EVE), mark, ada_laptop)
    assert [title(device, tid) for device in readers] == ["Mover"] * 4

    # As the warning said: once Nina accepts, the task does not open for her.
    sim.control("PUT", f"/grants/{pending['id']}/status", {"status": "accepted"})
    assert title(nina, tid, code=7) is None
    # The way back, run as written (without a terminal, the revocation takes --yes).
    revoke, share_again = row_commands(moved.stderr)
    ada.applied("--yes", *revoke)
    again = ada.applied(*share_again)
    sim.control("PUT", f"/grants/{again['id']}/status", {"status": "accepted"})
    assert [title(device, tid) for device in (nina, eve, mark)] == ["Mover"] * 3
    assert [c["body"] for c in nina.applied("task", "comment", "list", tid)["comments"]] == ["Bring boxes"]


def test_a_move_into_an_organization_project_names_who_would_lose_the_task_and_their_way_out_works(sim, people):
    ada, ada_laptop, mark = people[EMAIL], people.second(EMAIL), people[MARK]
    acme = sim.create_org(EMAIL, name="Acme", members=[MARK])["record"]["id"]
    org1 = sim.create_org_project(acme, name="Org1", members=[
        {"email": MARK, "role": "editor", "status": "accepted"}])["record"]["id"]
    home = sim.create_project(EMAIL, name="Home")["record"]["id"]
    [task] = sim.add_tasks(EMAIL, tasks=[{"projectId": home, "keyMode": "own", "content": {"title": "Budget"},
                                          "comments": [{"body": "Due in May"}]}])
    tid = task["id"]
    nina, eve = sim.share_task(EMAIL, tid, [{"email": NINA, "role": "viewer", "status": "pending"},
                                            {"email": EVE, "role": "editor", "status": "accepted"}])
    text = (f"an organization project move cannot carry direct task-member keys: task {tid} is shared on its own "
            f"with {NINA} (grant {nina['id']}, not accepted yet) and {EVE} (grant {eve['id']}), who would lose it; "
            f"revoke those grants first (`korvella share revoke {nina['id']}` and `korvella share revoke "
            f"{eve['id']}`), then move it")
    sim.clear_requests()
    for dry in (["--dry-run"], []):
        assert ada.refused("task", "set", tid, "--project", org1, *dry) == text
    sent_nothing(sim)

    # The way out, as written: once nobody holds a grant on the task itself, it moves, and what
    # was written before the revocations advanced its key goes with it.
    for revoke in row_commands(text):
        ada.applied("--yes", *revoke)
    ada.applied("task", "set", tid, "--project", org1)
    for device in (mark, ada_laptop):
        assert title(device, tid) == "Budget"
        assert [c["body"] for c in device.applied("task", "comment", "list", tid)["comments"]] == ["Due in May"]


def crew_with_mark(sim):
    return sim.create_project(EMAIL, name="Crew", shared=True,
                              members=[{"email": MARK, "role": "editor", "status": "accepted"}])["record"]["id"]


def acme_project_with_mark(sim):
    acme = sim.create_org(EMAIL, name="Acme", members=[MARK])["record"]["id"]
    return sim.create_org_project(acme, name="Org1", members=[
        {"email": MARK, "role": "editor", "status": "accepted"}])["record"]["id"]


def keyless_task(sim, person, project, world, title_text):
    """A top-level task of `person` with no key of its own: in an organization project, as its
    editor adds one, sealed directly under the project's key; in a personal one, still waiting
    for its key."""
    if world == "organization":
        return person.applied("task", "add", "--project", project, input=title_text + "\n")["id"]
    [task] = sim.add_tasks(person.email, tasks=[{"projectId": project, "keyMode": "pending",
                                                 "content": {"title": title_text}}])
    return task["id"]


def test_a_move_that_would_give_another_members_keyless_task_a_key_is_refused_naming_them(sim, people):
    ada, ada_laptop, mark = people[EMAIL], people.second(EMAIL), people[MARK]
    home = sim.create_project(EMAIL, name="Home")["record"]["id"]
    projects = {}
    for world, project_of in (("organization", acme_project_with_mark), ("personal", crew_with_mark)):
        project = projects[world] = project_of(sim)
        marks = keyless_task(sim, mark, project, world, "Mark's estimate")
        text = (f"task {marks} belongs to another member, {MARK} (user {mark.id}), and has no key of its own: it "
                f"is sealed under the key of project {project}, a move out of the project would have to give it "
                "one, and only its owner can; refusing to move it")
        sim.clear_requests()
        for dry in (["--dry-run"], []):
            assert ada.refused("task", "set", marks, "--project", home, *dry) == text, world
        sent_nothing(sim)

    # Her own such task in the organization project moves out with a key of its own, and her
    # other machine reads it there. (Her own task waiting for its key in a personal project moves
    # out in the content tests' preview journey.)
    adas = keyless_task(sim, ada, projects["organization"], "organization", "Ada's plan")
    ada.applied("task", "set", adas, "--project", home)
    assert title(ada_laptop, adas) == "Ada's plan"
