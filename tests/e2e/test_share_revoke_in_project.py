"""Revoking the direct share of a task in a shared project. The project's members reach the
task through its key's wrap under the project's key, so the task's new key is wrapped there
too before the revocation reports success: Mark, on the machine that read the task before and
on one that never did, reads, renames and comments on it afterwards, and Oli, whose share was
revoked, is given nothing written since. A revocation stopped at its advance or at the wrap is
finished by running it again; one of a task in a private project stays as it was; and where
the revoker cannot wrap under the project's key, the question says first that the project's
members lose the task."""
import json
import os
import subprocess

import pytest

from share_support import resource, sealed_under
from task_cli_support import PASSWORD
from test_planner_questions import on_terminal
from test_readme import mcp_tool_results
from test_share_interrupted import interrupt
from trust_support import Device

ADA, MARK, OLI = "ada@korvella.example", "mark@korvella.example", "oli@korvella.example"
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
    """Ada's project Crew shared with Mark (editor), and her private project Home; Ada, Mark on
    two machines and Oli. No case changes what another finds: each revokes a task of its own."""
    simulator.reset()
    folder = tmp_path_factory.mktemp("crew")
    os.mkdir(folder / "home")
    programs = Programs(simulator, str(folder / "home"))
    for email in (ADA, MARK, OLI):
        simulator.create_account(email, PASSWORD, sharingIdentity=True)
    people = {name: Device(programs, folder / name, email)
              for name, email in (("ada", ADA), ("mark", MARK), ("laptop", MARK), ("oli", OLI))}
    people["sim"] = simulator
    people["crew"] = simulator.create_project(ADA, name="Crew", shared=True,
                                              members=[{"email": MARK, "role": "editor", "status": "accepted"}])[
        "record"]["id"]
    people["home"] = simulator.create_project(ADA, name="Home")["record"]["id"]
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


def door(project, epoch=0):
    return {"projectId": project, "kept": True, "projectKeyEpoch": epoch}


def test_the_projects_members_keep_the_task_and_its_ex_member_gets_nothing_written_after(crew):
    sim, ada, mark, laptop, oli = (crew[k] for k in ("sim", "ada", "mark", "laptop", "oli"))
    task, grant = shared_with_oli(crew, "Rota")
    assert (title(mark, task), title(oli, task)) == ("Rota", "Rota")  # Mark's desk reads it before

    # The question names the project's members as receiving the new key, under the project's key.
    question = (f"Who receives the new key of task {task} (epoch 1):\n"
                f"  Every member of project {crew['crew']}, under the project's key (epoch 0)\n" + REVOKE_QUESTION)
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
    if step == "wraps":
        assert failed.stderr.startswith(
            f"korvella: refused: access was revoked (grant {grant} is deleted) and the key of task {task} advanced "
            f"to epoch 1, but storing its wrap under the key of project {crew['crew']} failed ("), failed.stderr
        assert failed.stderr.endswith(
            "): until it is stored, the project's members cannot open what is written on the task from now on; "
            "revoke the same grant again to finish\n"), failed.stderr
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
    warning = (f"korvella: warning: the members of project {crew['crew']} will lose task {task}: they reach it "
               "through the project's key, under which only the project's owner wraps a task's key\n")
    # The MCP preview says it before the call that confirms.
    env = dict(mark.env, KORVELLA_EMAIL=MARK)
    [preview] = mcp_tool_results(env, [("revoke_share_grant", {"grant_id": grant})])
    assert json.loads(preview["content"][0]["text"])["preview"]["projectDoor"] == {
        "projectId": crew["crew"], "kept": False, "note": (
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
