"""Revoking the direct share of a task in a shared project. The project's members reach the
task through its key's wrap under the project's key, so the task's new key is wrapped there
too before the revocation reports success: Mark, on the machine that read the task before and
on one that never did, reads, renames and comments on it afterwards, and Oli, whose share was
revoked, is given nothing written since. A revocation stopped at its advance or at the wrap is
finished by running it again; one of a task in a private project stays as it was; and where
the revoker cannot wrap under the project's key, the question says first that the project's
members lose the task.

The door goes only where the task lives now: a task moved out of a project Oli shares keeps
its door under the project it moved to, whatever the service names, and answers that disagree
on the door, or that hide it, stop the revocation before its delete. A door an earlier
revocation lost (an earlier version's, or one finished by an earlier version) is given back
only when asked at a terminal; unasked, and when the task is shared again, the way back is
named, and following it gives the project's members the task again, with what was written on it
before the door was lost and since."""
import json
import os
import subprocess

import pytest

import reference_client as ref
from share_support import resource, sealed_under
from task_cli_support import PASSWORD
from test_planner_questions import on_terminal
from test_readme import mcp_tool_results, readme_says
from test_share_interrupted import interrupt
from trust_support import Device

ADA, MARK, OLI = "ada@korvella.example", "mark@korvella.example", "oli@korvella.example"
VIC, EVE = "vic@korvella.example", "eve@korvella.example"
REVOKE_QUESTION = "Revoke this share? The member loses access and (for a task/project) the key is rotated. [y/N] "


class Programs:
    """`korvella` against the module's simulator, as the kv fixture runs it, for people who
    outlive one test."""

    def __init__(self, simulator, home):
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("KORVELLA_")}
        self.env.update(HOME=home, KORVELLA_CREDENTIAL_STORE="file", KORVELLA_DISABLE_UPDATE_NOTIFIER="1",
                        KORVELLA_API_URL=simulator.url)

    def korvella(self, *args, input=None, extra_env=None, timeout=120):
        return subprocess.run([os.environ.get("KORVELLA_BIN", "korvella"), *args],
                              env=dict(self.env, **(extra_env or {})), input=input, capture_output=True, text=True,
                              timeout=timeout, stdin=None if input is not None else subprocess.DEVNULL)


@pytest.fixture(scope="module")
def crew(simulator, tmp_path_factory):
    """Ada's project Crew shared with Mark (editor), Quarry shared with Oli, and her private project
    Home; Ada, Mark on two machines and Oli (Vic and Eve are only shared with). No case changes
    what another finds: each revokes a task of its own."""
    simulator.reset()
    folder = tmp_path_factory.mktemp("crew")
    os.mkdir(folder / "home")
    programs = Programs(simulator, str(folder / "home"))
    for email in (ADA, MARK, OLI, VIC, EVE):
        simulator.create_account(email, PASSWORD, sharingIdentity=True)
    people = {name: Device(programs, folder / name, email)
              for name, email in (("ada", ADA), ("mark", MARK), ("laptop", MARK), ("oli", OLI))}
    people["sim"] = simulator
    people["crew"] = simulator.create_project(ADA, name="Crew", shared=True,
                                              members=[{"email": MARK, "role": "editor", "status": "accepted"}])[
        "record"]["id"]
    people["home"] = simulator.create_project(ADA, name="Home")["record"]["id"]
    people["quarry"] = simulator.create_project(ADA, name="Quarry", shared=True,
                                                members=[{"email": OLI, "role": "editor", "status": "accepted"}])[
        "record"]["id"]
    people["folder"] = folder
    yield people
    simulator.clear_faults()


def shared_with_oli(crew, title, project="crew"):
    """A task of Ada's with a comment, in one of her projects, shared on its own with Oli:
    the task id and Oli's grant id."""
    mode = "leaf" if project == "crew" else "own"
    [task] = crew["sim"].add_tasks(ADA, [{"projectId": crew[project], "keyMode": mode, "content": {"title": title},
                                          "comments": [{"body": "Before"}]}])
    [grant] = crew["sim"].share_task(ADA, task["id"], [{"email": OLI, "role": "editor", "status": "accepted"}])
    return task["id"], grant["id"]


def comments(device, task):
    return [c["body"] for c in device.applied("task", "comment", "list", task)["comments"]]


def title(device, task):
    r = device.run("--json", "task", "get", task)
    assert r.returncode == 0, (r.returncode, r.stderr)
    return json.loads(r.stdout)["title"]


def doors_of_epoch(sim, task, epoch):
    """How the task's key of that epoch was handed over: (kind, what opened it) of each copy."""
    return sorted((e["kind"], json.dumps(e["openedBy"], sort_keys=True)) for e in sim.blobs(resourceId=task)
                  if e["epoch"] == epoch and e["opened"])


def door(project, epoch=0, name="Crew"):
    return {"projectId": project, "projectName": name, "kept": True, "projectKeyEpoch": epoch}


def fresh_machine(crew, name):
    """Another machine of Mark's, which never read anything."""
    return Device(crew["mark"].kv, crew["folder"] / name, MARK)


def attachments(sim, device, task, folder):
    """{name: bytes} of the task's attachments as the device opens them, each fetched into a new
    folder, where it takes the name it opens with."""
    os.mkdir(folder)
    for attachment in sim.task(task)["attachments"]:
        r = device.run("task", "attach", "get", task, attachment["id"], "--out", str(folder))
        assert r.returncode == 0, r.stderr
    return {name: (folder / name).read_bytes() for name in os.listdir(folder)}


def reads_writes_and_comments(device, task, title_now, name):
    """The device reads the task as it is, then renames it and comments on it."""
    assert title(device, task) == title_now
    device.applied("task", "set", task, input=f"{title_now}, from the {name}\n")
    device.applied("task", "comment", "add", task, input=f"From the {name}\n")
    assert (title(device, task), comments(device, task)[-1]) == (f"{title_now}, from the {name}", f"From the {name}")


def nothing_written(sim):
    """The writes since the request log was cleared, a login aside."""
    return [f"{r['method']} {r['path']}" for r in sim.requests()
            if r["method"] != "GET" and not r["path"].startswith("/api/auth/")]


def test_the_projects_members_keep_the_task_and_its_ex_member_gets_nothing_written_after(crew):
    sim, ada, mark, laptop, oli = (crew[k] for k in ("sim", "ada", "mark", "laptop", "oli"))
    task, grant = shared_with_oli(crew, "Rota")
    assert (title(mark, task), title(oli, task)) == ("Rota", "Rota")  # Mark's desk reads it before

    # The question names the project's members as receiving the new key, under the project's key.
    question = (f"Who receives the new key of task {task} (epoch 1):\n"
                f"  Every member of project Crew ({crew['crew']}), under the project's key (epoch 0)\n"
                + REVOKE_QUESTION)
    code, out, seen = on_terminal(ada, "--json", "share", "revoke", grant, answer=b"y\n")
    assert code == 0 and question in seen.replace("\r\n", "\n"), seen
    result = json.loads(out)
    assert (result["keyEpoch"], result["recipientKeyFingerprints"], result["projectDoor"]) == \
        (1, {}, door(crew["crew"]))

    # Mark's desk and his laptop, which never read the task, each read, rename and comment.
    for device, name in ((mark, "desk"), (laptop, "laptop")):
        assert comments(device, task)[0] == "Before"
        device.applied("task", "set", task, input=f"Rota, from the {name}\n")
        device.applied("task", "comment", "add", task, input=f"From the {name}\n")
        assert title(device, task) == f"Rota, from the {name}"
    assert (title(ada, task), comments(ada, task)) == ("Rota, from the laptop",
                                                       ["Before", "From the desk", "From the laptop"])
    assert sealed_under(sim, task) == [resource(task, 1), resource(task, 0), resource(task, 1), resource(task, 1)]
    # The new key went to Ada's own door and under the project's key, never to Oli, who
    # reads nothing of the task any more.
    assert doors_of_epoch(sim, task, 1) == sorted([
        ("childWrap", json.dumps(resource(crew["crew"], 0), sort_keys=True)),
        ("ownerWrap", json.dumps({"key": "account", "account": ADA}, sort_keys=True))])
    assert oli.run("task", "get", task).returncode == 4


# Where the revocation stops: the advance, or the wrap of the new key under the project's key
# after it; each refused (500) or applied with its answer lost.
STOPS = [("advance-epoch", "POST", "/api/sharing/resources/{t}/advance-epoch", fault)
         for fault in ("500", "lost")] + [("wraps", "PUT", "/api/sharing/resources/{p}/wraps", fault)
                                          for fault in ("500", "lost")]


@pytest.mark.parametrize("step, method, path, fault", STOPS, ids=[f"{s} {f}" for s, _, _, f in STOPS])
def test_a_revocation_stopped_before_the_wrap_is_stored_is_finished_by_running_it_again(crew, step, method, path,
                                                                                      fault):
    sim, ada, laptop = crew["sim"], crew["ada"], crew["laptop"]
    task, grant = shared_with_oli(crew, f"Stopped at {step} {fault}")
    revoke = ("share", "revoke", grant, "--yes")
    failed = interrupt(sim, ada, revoke, method, path.format(t=task, p=crew["crew"]), fault)
    assert (failed.returncode, failed.stdout) == (1, ""), failed.stderr
    revoked = f"korvella: refused: access was revoked (grant {grant} is deleted) and the key of task {task} advanced "
    if (step, fault) == ("wraps", "500"):
        assert failed.stderr.startswith(
            revoked + f"to epoch 1, but storing its wrap under the key of project Crew ({crew['crew']}) failed ("), \
            failed.stderr
        assert failed.stderr.endswith(
            "): until it is stored, the project's members cannot open what is written on the task from now on; "
            "revoke the same grant again to finish\n"), failed.stderr
    elif step == "wraps":  # stored, its answer lost: said as an advance whose answer was lost is
        assert failed.stderr.startswith(
            revoked + f"to epoch 1; its wrap under the key of project Crew ({crew['crew']}) was sent, but its "
            "answer never came ("), failed.stderr
        assert failed.stderr.endswith("): the wrap may have been stored; revoke the same grant again to finish\n"), \
            failed.stderr
    with open(ada.file("pending-key-advances.json"), encoding="utf-8") as f:
        [note] = json.load(f)["pendingKeyAdvances"]
    assert (note["resourceId"], note["wrapUnderProject"]) == (task, crew["crew"])

    done = ada.applied(*revoke)
    assert (done["keyEpoch"], done["projectDoor"]) == (1, door(crew["crew"]))
    assert not os.path.exists(ada.file("pending-key-advances.json"))
    laptop.applied("task", "set", task, input="Written after\n")
    assert (title(ada, task), title(crew["mark"], task)) == ("Written after", "Written after")
    assert sealed_under(sim, task)[0] == resource(task, 1)


def test_a_task_of_a_private_project_is_revoked_as_before(crew):
    sim, ada = crew["sim"], crew["ada"]
    task, grant = shared_with_oli(crew, "Private", project="home")
    sim.clear_requests()
    done = ada.applied("--yes", "share", "revoke", grant)
    assert done["keyEpoch"] == 1 and "projectDoor" not in done
    assert not [r for r in sim.requests() if r["path"].endswith("/wraps")]
    ada.applied("task", "set", task, input="Private, after\n")
    assert sealed_under(sim, task)[0] == resource(task, 1)
    assert doors_of_epoch(sim, task, 1) == [("ownerWrap", json.dumps({"key": "account", "account": ADA},
                                                                     sort_keys=True))]


def test_a_member_who_cannot_wrap_under_the_project_is_told_first_that_its_members_lose_the_task(crew):
    sim, mark = crew["sim"], crew["mark"]
    task = mark.applied("task", "add", "--project", crew["crew"], input="Mark's own\n")["id"]
    grant = mark.applied("share", "task", task, OLI)["id"]
    warning = (f"korvella: warning: the members of project Crew ({crew['crew']}) will lose task {task}: they reach "
               "it through the project's key, under which only the project's owner wraps a task's key\n")
    # The MCP preview says it before the call that confirms.
    env = dict(mark.env, KORVELLA_EMAIL=MARK)
    [preview] = mcp_tool_results(env, [("revoke_share_grant", {"grant_id": grant})])
    assert json.loads(preview["content"][0]["text"])["preview"]["projectDoor"] == {
        "projectId": crew["crew"], "projectName": "Crew", "kept": False, "note": (
            "the project's members reach this task through the project's key, under which only the project's owner "
            "wraps a task's key: they lose the task from its new key on")}

    sim.clear_requests()
    code, _, seen = on_terminal(mark, "share", "revoke", grant, answer=b"n\n")
    seen = seen.replace("\r\n", "\n")
    assert code == 1 and warning + f"Nobody but you receives the new key of task {task} (epoch 1).\n" in seen, seen
    assert not [r for r in sim.requests() if r["method"] != "GET"]
    r = mark.run("--json", "--yes", "share", "revoke", grant)
    assert (r.returncode, r.stderr) == (0, warning), r.stderr
    assert (json.loads(r.stdout)["keyEpoch"], json.loads(r.stdout)["projectDoor"]["kept"]) == (1, False)
    assert not [r for r in sim.requests() if r["path"].endswith("/wraps") and r["method"] == "PUT"]


def listed_wraps(sim, project):
    """The wraps under the project's key as the service answers them to Ada."""
    token = ref.login(sim, ADA, PASSWORD).json()["accessToken"]
    return ref.call(sim, "GET", f"/api/sharing/resources/{project}/wraps", token).json()["wraps"]


def stopped_before_the_delete(sim, device, grant, *faults):
    """The revocation run by --yes against a service answering with `faults` (path, fault): its
    refusal, after checking that nothing was written."""
    for path, fault in faults:
        sim.add_fault(path, method="GET", times=5, **fault)
    sim.clear_requests()
    try:
        refusal = device.refused("--yes", "share", "revoke", grant)
    finally:
        sim.clear_faults()
    assert nothing_written(sim) == [] and f"grant {grant} was not deleted" in refusal, refusal
    return refusal


def test_a_task_moved_out_of_a_shared_project_keeps_its_door_only_under_the_project_it_lives_in(crew):
    sim, ada, mark, oli = crew["sim"], crew["ada"], crew["mark"], crew["oli"]
    crew_id, quarry = crew["crew"], crew["quarry"]
    [made] = sim.add_tasks(ADA, [{"projectId": quarry, "keyMode": "leaf", "content": {"title": "Mover"}}])
    task = made["id"]
    left_behind = [w for w in listed_wraps(sim, quarry) if w["childResourceId"] == task]
    ada.applied("task", "set", task, "--project", crew_id)  # re-keyed to epoch 1, wrapped under Crew's key
    grant, vic = (g["id"] for g in sim.share_task(ADA, task, [{"email": OLI, "role": "editor", "status": "accepted"},
                                                              {"email": VIC, "role": "viewer", "status": "accepted"}]))
    assert title(mark, task) == "Mover"

    # A service that names Quarry, whose key Oli holds, as the task's project: in the task's record, in its
    # rekey route, or both, with the wrap the task left under Quarry's key answered as still there.
    record = ("/api/tasks/", {"replaceBody": [[crew_id, quarry]]})
    route = (f"/api/tasks/{task}/rekey-route", {"replaceBody": [[crew_id, quarry]]})
    kept_wrap = (f"/api/sharing/resources/{quarry}/wraps", {"status": 200, "json": {"wraps": left_behind}})
    assert stopped_before_the_delete(sim, ada, grant, route, kept_wrap).startswith(
        f"the door of task {task} is disputed: a wrap of its newest key (epoch 1) under the key of project Crew "
        f"({crew_id}) opens here, but its rekey route names project Quarry ({quarry}) as the authority over that "
        "key; the revocation stopped before anything changed")
    assert stopped_before_the_delete(sim, ada, grant, record, route, kept_wrap).startswith(
        f"a read hid the door of task {task} under its project's key (its rekey route names project Quarry "
        f"({quarry}) as the authority over its key at epoch 1, but that project's wraps hold no wrap of that key "
        "that opens here): that is a failed read, not a task without a door, and running the same command again "
        "is safe")

    # Named Quarry's in its record alone, the task keeps its door under Crew, where it lives: its new key goes
    # under nothing of Quarry's, and the question names the project by its name.
    for path, fault in (record, kept_wrap):
        sim.add_fault(path, method="GET", times=5, **fault)
    sim.clear_requests()
    code, out, seen = on_terminal(ada, "--json", "share", "revoke", grant, answer=b"y\n")
    sim.clear_faults()
    assert code == 0 and (f"  Every member of project Crew ({crew_id}), under the project's key (epoch 0)\n"
                          in seen.replace("\r\n", "\n")), seen
    assert json.loads(out)["projectDoor"] == door(crew_id)
    assert [r["path"] for r in sim.requests() if r["method"] == "PUT"] == [f"/api/sharing/resources/{crew_id}/wraps"]
    # The service answering as it is, the next revocation keeps the door under Crew too.
    assert ada.applied("--yes", "share", "revoke", vic)["projectDoor"] == door(crew_id)
    for device, name in ((mark, "desk"), (fresh_machine(crew, "mark-mover"), "fresh machine")):
        reads_writes_and_comments(device, task, title(ada, task), name)
    assert oli.run("task", "get", task).returncode == 4


def test_a_door_the_service_hides_stops_the_revocation_and_the_same_revocation_then_keeps_it(crew):
    sim, ada, mark = crew["sim"], crew["ada"], crew["mark"]
    crew_id = crew["crew"]
    task, grant = shared_with_oli(crew, "Hidden")
    assert sim.rotate_task_key(task)["keyEpoch"] == 1  # another machine's revocation, which kept the door
    assert title(mark, task) == "Hidden"
    wraps = f"/api/sharing/resources/{crew_id}/wraps"
    older_only = [w for w in listed_wraps(sim, crew_id) if (w["childResourceId"], w["childKeyEpoch"]) != (task, 1)]
    hidden = f"a read hid the door of task {task} under its project's key ("
    same_again = "): that is a failed read, not a task without a door, and running the same command again is safe"
    hides = {
        "an empty listing": (wraps, {"status": 200, "json": {"wraps": []}}),
        "a listing without the newest key's wrap": (wraps, {"status": 200, "json": {"wraps": older_only}}),
        "the owner's copy answered missing": (f"/api/sharing/resource-keys/{crew_id}",
                                              {"queryContains": "kind=Project", "status": 404,
                                               "json": {"error": "not found"}}),
    }
    for what, fault in hides.items():
        refusal = stopped_before_the_delete(sim, ada, grant, fault)
        assert refusal.startswith(hidden) and same_again in refusal, (what, refusal)
    assert "the key of project Crew" in refusal  # the owner's copy: its own copies open here

    # Run again with the service answering as it is, the revocation keeps the door.
    assert ada.applied("--yes", "share", "revoke", grant)["projectDoor"] == door(crew_id)
    for device, name in ((mark, "desk"), (fresh_machine(crew, "mark-hidden"), "fresh machine")):
        assert comments(device, task)[0] == "Before"
        reads_writes_and_comments(device, task, title(ada, task), name)


def lost_door(task, crew_id, epoch):
    return (f"task {task} lost its door under the key of project Crew ({crew_id}) at an earlier revocation: its "
            f"key of epoch {epoch} is wrapped under no project, so the project's members cannot open what was "
            "written on it since")


def way_back(task, crew_id):
    return (f"`korvella task set {task} --project OTHER` (any other project of yours outside an organization), "
            f"then `korvella task set {task} --project {crew_id}`")


def test_a_door_an_earlier_revocation_lost_is_given_back_only_when_asked_at_a_terminal(crew):
    readme_says("the question at a terminal names the project and a y wraps every epoch since under the project's "
                "key; `--yes` and the MCP tool stop before the delete and `share task` warns, each naming the way "
                "back",
                "a machine that never read a newer epoch of the project, under a service that hides it everywhere, "
                "writes under the project's older key and wraps the task's new key under it too.")
    sim, ada, mark = crew["sim"], crew["ada"], crew["mark"]
    crew_id = crew["crew"]
    [made] = sim.add_tasks(ADA, [{"projectId": crew_id, "keyMode": "leaf", "content": {"title": "Lost"}}])
    task = made["id"]
    oli, vic = (g["id"] for g in sim.share_task(ADA, task, [{"email": OLI, "role": "editor", "status": "accepted"},
                                                            {"email": VIC, "role": "viewer", "status": "accepted"}]))
    assert title(mark, task) == "Lost"
    # An earlier version revokes Oli's grant, wrapping the task's new key under no project: what Ada writes
    # next, Mark cannot open.
    assert sim.revoke_without_door(task, oli)["keyEpoch"] == 1
    ada.applied("task", "set", task, input="Written while lost\n")
    assert mark.run("task", "get", task).returncode == 7

    # Unasked (--yes; the MCP tool's preview and its confirmed call) the revocation of Vic's grant stops
    # before its delete, naming the project, what was lost and the way back.
    refusal = stopped_before_the_delete(sim, ada, vic)
    assert refusal.startswith(lost_door(task, crew_id, 1) + ". To give it back: " + way_back(task, crew_id)
                              + "; or run this revocation at a terminal, where answering y also puts the task's new "
                              "key under the project's key; the revocation stopped before anything changed"), refusal
    sim.clear_requests()
    env = dict(ada.env, KORVELLA_EMAIL=ADA)
    for answer in mcp_tool_results(env, [("revoke_share_grant", {"grant_id": vic}),
                                         ("revoke_share_grant", {"grant_id": vic, "confirm": True})]):
        assert answer["isError"] and (lost_door(task, crew_id, 1) in answer["content"][0]["text"]
                                      and way_back(task, crew_id) in answer["content"][0]["text"]), answer
    assert nothing_written(sim) == []

    # At a terminal the question names the project and asks whether the new key goes under its key: y gives
    # the door back, with what was written while it was lost.
    code, out, seen = on_terminal(ada, "--json", "share", "revoke", vic, answer=b"y\n")
    seen = seen.replace("\r\n", "\n")
    assert code == 0, seen
    assert (f"  Every member of project Crew ({crew_id}), under the project's key (epoch 0)\n" + REVOKE_QUESTION[:-7]
            + f" task {task} lost its door under the key of project Crew ({crew_id}) at an earlier revocation: y "
            "also puts its new key under the project's key, and the project's members read it again. [y/N] ") in seen
    result = json.loads(out)
    assert (result["keyEpoch"], result["projectDoor"]) == (2, dict(door(crew_id), restored=True))
    assert title(mark, task) == "Written while lost"
    for device, name in ((mark, "desk"), (fresh_machine(crew, "mark-lost"), "fresh machine")):
        reads_writes_and_comments(device, task, title(ada, task), name)
    assert doors_of_epoch(sim, task, 2) == sorted([
        ("childWrap", json.dumps(resource(crew_id, 0), sort_keys=True)),
        ("ownerWrap", json.dumps({"key": "account", "account": ADA}, sort_keys=True))])


def test_a_door_lost_when_an_earlier_version_finished_a_revocation_is_named_by_a_share_and_the_way_back_restores_it(
        crew):
    readme_says("each naming the way back: `korvella task set T --project OTHER`, then `korvella task set T "
                "--project P`, where OTHER is a project of yours outside an organization, since a move into one is "
                "refused while the task is shared on its own.")
    sim, ada, mark = crew["sim"], crew["ada"], crew["mark"]
    crew_id, home = crew["crew"], crew["home"]
    # Its title, a comment and an attachment are sealed at its first key, and the title is not written again.
    [made] = sim.add_tasks(ADA, [{"projectId": crew_id, "keyMode": "leaf", "content": {"title": "Downgraded"},
                                  "comments": [{"body": "Before"}],
                                  "attachments": [{"fileName": "plan.txt", "data": "the plan"}]}])
    task = made["id"]
    oli, vic = (g["id"] for g in sim.share_task(ADA, task, [{"email": OLI, "role": "editor", "status": "accepted"},
                                                            {"email": VIC, "role": "viewer", "status": "accepted"}]))
    # This version's revocation stops at the wrap under Crew's key, its note owing it; an earlier version run
    # next finds the key advanced, drops the note (it knows nothing of the wrap it owes) and stores no wrap.
    stopped = interrupt(sim, ada, ("--yes", "share", "revoke", oli), "PUT", f"/api/sharing/resources/{crew_id}/wraps",
                        "500")
    assert stopped.returncode == 1, stopped.stderr
    os.remove(ada.file("pending-key-advances.json"))
    ada.applied("task", "comment", "add", task, input="Written after the downgrade\n")
    assert comments(mark, task) == ["Before", None]  # Mark cannot open the new comment

    # A share of the task seals its keys as before and names the way back; so does the revocation unasked.
    r = ada.run("--json", "share", "task", task, EVE)
    assert r.returncode == 0 and r.stderr == (f"korvella: warning: {lost_door(task, crew_id, 1)}; "
                                              f"{way_back(task, crew_id)} gives it back\n"), r.stderr
    assert way_back(task, crew_id) in stopped_before_the_delete(sim, ada, vic)
    # Eve accepts before the moves, which seal the task's new keys to accepted grants only.
    eve = json.loads(r.stdout)["id"]
    sim.control("PUT", f"/grants/{eve}/status", {"status": "accepted"})
    # Not into an organization's project: that move cannot carry the task's own grants.
    acme = sim.create_org(ADA, name="Acme")["record"]["id"]
    org1 = sim.create_org_project(acme, name="Org1", shared=True)["record"]["id"]
    sim.clear_requests()
    refusal = ada.refused("task", "set", task, "--project", org1)
    assert refusal.startswith(f"an organization project move cannot carry direct task-member keys: task {task} is "
                              f"shared on its own with {VIC} (grant {vic}) and {EVE} (grant {eve})"), refusal
    assert nothing_written(sim) == []

    # The way back, as written: out of the project and into it again. Each move opens what was sealed at
    # either epoch under that epoch's key.
    ada.applied("task", "set", task, "--project", home)
    ada.applied("task", "set", task, "--project", crew_id)
    devices = ((mark, "desk"), (fresh_machine(crew, "mark-downgraded"), "fresh machine"))
    for device, name in devices:
        assert title(device, task) == "Downgraded"
        assert comments(device, task) == ["Before", "Written after the downgrade"]
        assert attachments(sim, device, task, crew["folder"] / f"downgraded-{name}") == {"plan.txt": b"the plan"}
    for device, name in devices:
        reads_writes_and_comments(device, task, title(ada, task), name)
    # The door is where the task lives again: the next revocation keeps it, unasked.
    assert ada.applied("--yes", "share", "revoke", vic)["projectDoor"] == door(crew_id)
    assert title(fresh_machine(crew, "mark-downgraded"), task) == title(ada, task)
