"""The owner's copy of a key names no resource, so a service can serve the key of one of the
owner's resources as the key of another. On Ada's desk and laptop (two configuration folders): a
key the desk noted for another resource is refused wherever the owner's door serves it (a task
share stopped at its key request, answered 500 or lost, a never-shared task, a project's task), a
key another device made in the place of a pending one is taken only when the resource's own
content opens under it, and an owner's ring is held to a pending epoch as to a made one. A first
share served a key this machine never noted, the content still under Ada's own key, seals nothing
under it: the task or project (or a project's task) moves on to a key of its own, and a refusal of
that advance stops the share. Each refusal names its way back; the honest journeys of both machines
go on."""
import json
import os
from types import SimpleNamespace

import pytest

from auth_support import kv  # noqa: F401
from share_support import accept, comment_bodies, resource, settled
from task_cli_support import APPLIED, writes
from trust_support import (EMAIL, EVE, MARK, NINA, RESOURCE_LABEL, fingerprint, held, ledger_way_back,  # noqa: F401
                           people, sent_nothing, share)

TASK_KEY = "/api/sharing/tasks/{}/key"
PROJECT_KEY = "/api/sharing/projects/{}/key"
LEDGER = "advanced-key-epochs"
PENDING = "pending-share-keys.json"


@pytest.fixture
def ada(sim, people):
    """Ada's desk and laptop, Mark, and Ada's private project Launch with a task."""
    launch = sim.create_project(EMAIL, name="Launch")["record"]["id"]
    [task] = sim.add_tasks(EMAIL, tasks=[{"projectId": launch, "content": {"title": "Plan the launch"}}])
    return SimpleNamespace(desk=people[EMAIL], laptop=people.second(EMAIL), mark=people[MARK], launch=launch,
                           task=task["id"])


def crew_shared_from(sim, device):
    """Project Crew, shared with Eve from `device`, which notes its key as made."""
    crew = sim.create_project(EMAIL, name="Crew")["record"]["id"]
    share(sim, device, crew, EVE)
    return crew


def project_key_fp(sim, project):
    return fingerprint(sim.project(project)["keys"]["0"], RESOURCE_LABEL)


def pending(device):
    """The device's pending notes as (kind, id, epoch, fingerprint); none without the file."""
    if not os.path.exists(device.file(PENDING)):
        return []
    return [(n["resourceKind"], n["resourceId"], n["keyEpoch"], n["fingerprint"])
            for n in json.loads(device.read(PENDING))["pendingShareKeys"]]


def task_lines(device, task):
    """The device's key-epoch lines of one task."""
    lines = device.read(LEDGER).splitlines() if os.path.exists(device.file(LEDGER)) else []
    return [line for line in lines if line.startswith(f"task:{task} ")]


def stopped(device, *share_args):
    r = device.run(*share_args)
    assert r.returncode == 1 and "is half shared (" in r.stderr, (r.returncode, r.stderr)


def accepted(sim, result):
    """The grant a share answered, accepted by its member."""
    grant = json.loads(result.stdout)
    sim.control("PUT", f"/grants/{grant['id']}/status", {"status": "accepted"})


def taken_instead(task, given, made):
    return (f"korvella: the service holds epoch 0 of task {task} under another key (fingerprint {given}) than "
            f"the one this device made for it (fingerprint {made}), which it never took: another device shared "
            "it first, and this device takes its key from now on\n")


def title(device, task):
    r = device.run("--json", "task", "get", task)
    assert r.returncode == 0, (r.returncode, r.stdout, r.stderr)
    return json.loads(r.stdout)["title"]


# -- another resource's key served by the owner's door ----------------------------------------------

def task_stopped_at_500(sim, ada):
    sim.add_fault(TASK_KEY.format(ada.task), method="PUT", status=500)
    stopped(ada.desk, "share", "task", ada.task, MARK)
    return ("share", "task", ada.task, MARK)


def task_stopped_with_its_answer_lost(sim, ada):
    sim.add_fault(TASK_KEY.format(ada.task), method="PUT", lostAnswer=True)
    stopped(ada.desk, "share", "task", ada.task, MARK)
    return ("share", "task", ada.task, MARK)


def task_never_shared(sim, ada):
    return ("share", "task", ada.task, MARK)


def project_stopped_at_its_tasks_key(sim, ada):
    sim.add_fault(TASK_KEY.format(ada.task), method="PUT", status=500)
    stopped(ada.desk, "share", "project", ada.launch, MARK)
    return ("share", "project", ada.launch, MARK)


# (how the desk got here, the epoch the service serves Crew's key at as the task's)
NOTED_ELSEWHERE = [(task_stopped_at_500, 1), (task_stopped_with_its_answer_lost, 1), (task_never_shared, 0),
                   (project_stopped_at_its_tasks_key, 1)]


@pytest.mark.parametrize("setup, epoch", NOTED_ELSEWHERE, ids=[s.__name__ for s, _ in NOTED_ELSEWHERE])
def test_a_key_noted_for_another_resource_served_by_the_owners_door_is_refused_naming_its_line(sim, ada, setup,
                                                                                              epoch):
    desk = ada.desk
    crew = crew_shared_from(sim, desk)
    command = setup(sim, ada)
    notes = pending(desk)
    sim.turn_hostile("borrowedOwnerWrap", EMAIL, resourceId=ada.task, fromResourceId=crew, epoch=epoch)
    sim.clear_requests()
    crew_fp = project_key_fp(sim, crew)
    assert desk.refused(*command) == (
        f"the key the service gives for epoch {epoch} of task {ada.task} (fingerprint {crew_fp}) is the one this "
        f"device noted for project {crew} epoch 0; refusing it: an owner's copy names no resource, so a key of "
        "another resource can be served as this one. " + ledger_way_back(desk.file(LEDGER), f"project {crew}", 0))
    sent_nothing(sim)
    assert pending(desk) == notes
    assert task_lines(desk, ada.task) == []

    # With the honest service the same share finishes, under a key of the task's own.
    sim.end_hostile()
    r = desk.run(*command)
    assert (r.returncode, r.stderr.splitlines()[-1:]) == (0, ["applied."]), r.stderr
    accepted(sim, r)
    assert title(ada.mark, ada.task) == "Plan the launch"
    [line] = task_lines(desk, ada.task)
    assert line.split(" ")[2] != crew_fp and pending(desk) == []


# -- a key another device made, in the place of a pending one ---------------------------------------

def in_place_of_the_pending_key(ada, crew_fp, made):
    """Crew's key at epoch 0: nothing here noted it, but the task's content, still under Ada's own
    key, does not open under it."""
    task, pending_file = ada.task, ada.desk.file(PENDING)
    return (f"the key the service gives for epoch 0 of task {task} (fingerprint {crew_fp}) is not the one this "
            f"device made for it (fingerprint {made}, note 1 of {pending_file}), and the content of task {task} "
            "does not open under the keys it gives; refusing it: an owner's copy names no resource, so a key of "
            f"another resource can be served as this one, while the device that shared task {task} first sealed "
            f"its content under its key. If another device of yours shared task {task}, compare this "
            f"fingerprint with the one on its line for task {task} epoch 0 in that device's advanced-key-epochs; "
            f"once note 1 is removed from {pending_file}, the next command takes the service's key as on first "
            "sight")


def above_the_pending_epoch(ada, crew_fp, made):
    """Crew's key at epoch 1, and no key at the pending epoch 0."""
    task, pending_file = ada.task, ada.desk.file(PENDING)
    return (f"the owner's keys the service gives for task {task} hold no key at epoch 0, where this device made "
            f"one for it (fingerprint {made}, note 1 of {pending_file}) that the service has not been seen to "
            "take; refusing them: this device holds that epoch to the key it made, as every epoch it made, until "
            "it sees the service take that key or another device's in its place. If another device of yours gave "
            f"task {task} its key, its advanced-key-epochs names the epochs it made; once note 1 is removed from "
            f"{pending_file}, the next command takes the service's keys as on first sight")


@pytest.mark.parametrize("epoch, refusal", [(0, in_place_of_the_pending_key), (1, above_the_pending_epoch)],
                         ids=["at the pending epoch", "above it"])
def test_a_key_never_noted_here_served_for_a_stopped_share_is_refused_unless_the_content_opens_under_it(
        sim, ada, epoch, refusal):
    desk = ada.desk
    crew = crew_shared_from(sim, ada.laptop)  # the desk never met Crew's key
    command = task_stopped_at_500(sim, ada)
    [(_, _, _, made)] = pending(desk)
    sim.turn_hostile("borrowedOwnerWrap", EMAIL, resourceId=ada.task, fromResourceId=crew, epoch=epoch)
    sim.clear_requests()
    assert desk.refused(*command) == refusal(ada, project_key_fp(sim, crew), made)
    sent_nothing(sim)
    assert pending(desk) == [("task", ada.task, 0, made)] and task_lines(desk, ada.task) == []
    sim.end_hostile()
    desk.run(*command).check_returncode()


# -- honest journeys --------------------------------------------------------------------------------

# Each journey answers the title the task ends with, and whether the desk met the laptop's key
# (and said so) before its share's re-run.

def laptop_shared_then_revoked(sim, ada, write):
    grant = ada.laptop.applied("share", "task", ada.task, MARK)
    ada.laptop.applied("--yes", "share", "revoke", grant["id"])
    if write:
        ada.laptop.applied("task", "set", ada.task, input="Plan it at epoch 1\n")
    return ("Plan it at epoch 1" if write else "Plan the launch"), False


def laptop_shared_then_moved_it_in_and_out_of_a_shared_project_twice(sim, ada, made):
    ada.laptop.applied("share", "task", ada.task, NINA)
    r = ada.desk.run("--json", "task", "get", ada.task)
    assert (r.returncode, r.stderr) == (0, taken_instead(ada.task, laptop_key(ada), made)), r.stderr
    crew = sim.create_project(EMAIL, name="Crew", shared=True,
                              members=[{"email": EVE, "role": "editor", "status": "accepted"}])["record"]["id"]
    # Each move reads the task's keys on the machine that makes it, and names Nina's grant, which
    # she has not accepted and the move cannot seal the task's new key to.
    for mover, destination in ((ada.desk, crew), (ada.laptop, ada.launch), (ada.laptop, crew),
                               (ada.desk, ada.launch)):
        r = mover.run("task", "set", ada.task, "--project", destination)
        assert r.returncode == 0 and r.stderr.startswith(f"korvella: warning: {NINA} has not accepted grant "), \
            r.stderr
        assert r.stderr.endswith(APPLIED), r.stderr
    return "Plan the launch", True


def laptop_shared_the_parent_of_a_subtask(sim, ada, made):
    [child] = sim.add_tasks(EMAIL, tasks=[{"projectId": ada.launch, "parentTaskId": ada.task,
                                           "content": {"title": "Book the room"}}])
    ada.laptop.applied("share", "task", ada.task, NINA)
    ada.subtask = child["id"]
    return "Plan the launch", False


def laptop_key(ada):
    """The fingerprint of the key the laptop made for the task at epoch 0."""
    [line] = [line for line in task_lines(ada.laptop, ada.task) if line.split(" ")[1] == "0"]
    return line.split(" ")[2]


JOURNEYS = [
    ("shared first on the laptop, then re-keyed and written",
     lambda sim, ada, made: laptop_shared_then_revoked(sim, ada, True)),
    ("shared first on the laptop, then re-keyed", lambda sim, ada, made: laptop_shared_then_revoked(sim, ada, False)),
    ("moved into and out of a shared project twice on both machines",
     laptop_shared_then_moved_it_in_and_out_of_a_shared_project_twice),
    ("a subtask under the shared parent", laptop_shared_the_parent_of_a_subtask),
]


@pytest.mark.parametrize("journey", [j for _, j in JOURNEYS], ids=[name for name, _ in JOURNEYS])
def test_a_task_share_stopped_at_its_key_request_takes_the_key_the_laptop_made_and_goes_on(sim, ada, journey):
    desk, laptop = ada.desk, ada.laptop
    command = task_stopped_at_500(sim, ada)
    [(_, _, _, made)] = pending(desk)
    expected, said = journey(sim, ada, made)
    r = desk.run(*command)
    assert (r.returncode, r.stderr) == (0, ("" if said else taken_instead(ada.task, laptop_key(ada), made)) + APPLIED), \
        r.stderr
    accepted(sim, r)
    assert pending(desk) == []
    assert [title(device, ada.task) for device in (desk, laptop, ada.mark)] == [expected] * 3
    desk.applied("task", "set", ada.task, input="Written at the desk\n")
    assert [title(device, ada.task) for device in (laptop, ada.mark)] == ["Written at the desk"] * 2
    if hasattr(ada, "subtask"):
        assert [title(device, ada.subtask) for device in (desk, laptop, ada.mark)] == ["Book the room"] * 3



def test_a_project_share_stopped_at_a_task_that_still_uses_the_projects_key_takes_the_laptops_key(sim, people):
    desk, laptop = people[EMAIL], people.second(EMAIL)
    crew = sim.create_project(EMAIL, name="Crew", shared=True,
                              members=[{"email": EVE, "role": "editor", "status": "accepted"}])["record"]["id"]
    [task] = sim.add_tasks(EMAIL, tasks=[{"projectId": crew, "keyMode": "project", "content": {"title": "Crew's"}}])
    assert title(desk, task["id"]) == "Crew's"
    sim.add_fault(TASK_KEY.format(task["id"]), method="PUT", status=500)
    stopped(desk, "share", "project", crew, MARK)
    [(_, _, _, made)] = pending(desk)
    laptop.applied("share", "project", crew, NINA)
    [laptop_line] = task_lines(laptop, task["id"])
    r = desk.run("share", "project", crew, MARK)
    assert (r.returncode, r.stderr) == (0, taken_instead(task["id"], laptop_line.split(" ")[2], made) + APPLIED)
    accepted(sim, r)
    desk.applied("task", "set", task["id"], input="Crew's, written at the desk\n")
    assert [title(device, task["id"]) for device in (laptop, people[EVE], people[MARK])] == \
        ["Crew's, written at the desk"] * 3


# -- a first share served a key this machine never noted ----------------------------------------------

ADVANCE = "/api/sharing/resources/{}/advance-epoch"


def sent(sim):
    """The writes since the log was cleared, logins and batched reads of keys aside."""
    return [w for w in writes(sim.requests())
            if not w[1].startswith("/api/auth/") and not w[1].endswith("/read-materials")]


def epochs_sealed_to(sim, person, resource_id):
    return {c["epoch"] for c in sim.blobs(kind="sealedKey", resourceId=resource_id)
            if (c.get("openedBy") or {}).get("member") == person.id}


def test_a_first_share_served_a_key_never_noted_here_seals_nothing_under_it_and_refused_an_advance_stops(sim, ada):
    desk = ada.desk
    crew = crew_shared_from(sim, ada.laptop)  # Crew's key is noted on the laptop only
    sim.turn_hostile("borrowedOwnerWrap", EMAIL, resourceId=ada.task, fromResourceId=crew)
    sim.clear_requests()
    text = desk.refused("share", "task", ada.task, MARK)
    assert text.startswith(f"the first share of task {ada.task} was begun on another device and not finished: run "
                           "the same share there (the advance of its key to epoch 1 was refused: api error 404"), text
    # The advance, which names no member, is all that went out; nothing is noted of either key.
    assert sent(sim) == [("POST", ADVANCE.format(ada.task))]
    assert sim.blobs(resourceId=crew, method="POST", path="/api/tasks/rekey-batch") == []
    assert task_lines(desk, ada.task) == [] and pending(desk) == []

    # The service holds no key of the task: once honest, the same share gives it its first.
    sim.end_hostile()
    r = desk.run("share", "task", ada.task, MARK)
    assert (r.returncode, r.stderr) == (0, APPLIED), r.stderr
    accepted(sim, r)
    assert title(ada.mark, ada.task) == "Plan the launch"


def desk_stopped_by_a_lost_answer(sim, ada):
    sim.add_fault(TASK_KEY.format(ada.task), method="PUT", lostAnswer=True)
    stopped(ada.desk, "share", "task", ada.task, MARK)


def desk_killed_once_its_key_landed(sim, ada):
    sim.add_fault(TASK_KEY.format(ada.task), method="PUT", hold="desk")
    process = ada.desk.start("share", "task", ada.task, MARK)
    held(sim, 1)
    process.kill()
    process.communicate()
    sim.release()
    settled(sim, TASK_KEY.format(ada.task), "PUT")


# (how the desk stopped, whether the answer to the laptop's first advance is lost)
FINISHED_ON_THE_LAPTOP = [(desk_stopped_by_a_lost_answer, False), (desk_killed_once_its_key_landed, True)]


@pytest.mark.parametrize("stop, advance_lost", FINISHED_ON_THE_LAPTOP,
                         ids=["lost answer", "kill, then the laptop's advance unanswered"])
def test_the_laptop_finishes_a_first_share_the_desk_began_under_a_key_of_its_own_and_the_desk_then_goes_on(
        sim, ada, stop, advance_lost):
    desk, laptop, mark = ada.desk, ada.laptop, ada.mark
    desk.applied("task", "comment", "add", ada.task, input="Bring the slides\n")
    stop(sim, ada)
    [(_, _, _, desks)] = pending(desk)

    # The laptop never met the desk's key, and the task's content is still under Ada's own key.
    share = ("share", "task", ada.task, MARK)
    epoch = 1
    if advance_lost:
        sim.add_fault(ADVANCE.format(ada.task), method="POST", lostAnswer=True)
        assert laptop.refused(*share).startswith(
            f"the share of task {ada.task} stopped at the advance of its key to epoch 1, which was sent but its "
            "answer never came (")
        epoch = 2  # the key the lost answer left is moved past in turn
    shared = laptop.applied(*share)
    assert shared["keyEpoch"] == epoch
    [line] = task_lines(laptop, ada.task)
    assert line.startswith(f"task:{ada.task} {epoch} ") and line.endswith(" made"), line
    assert sim.task(ada.task)["sealedUnder"] == resource(ada.task, epoch)
    accept(sim, shared)
    assert epochs_sealed_to(sim, mark, ada.task) == {epoch}
    assert title(mark, ada.task) == "Plan the launch"
    assert comment_bodies(mark, ada.task) == ["Bring the slides"]

    # The desk's own re-run finds its key at epoch 0, the laptop's above it, and Mark's grant.
    r = desk.run(*share)
    assert (r.returncode, r.stderr, json.loads(r.stdout)["id"]) == (0, APPLIED, shared["id"]), r.stderr
    lines = task_lines(desk, ada.task)
    assert (lines[0], lines[-1], len(lines)) == (f"task:{ada.task} 0 {desks} made", line.replace(" made", " seen"),
                                                 epoch + 1)
    desk.applied("task", "set", ada.task, input="Written at the desk\n")
    assert [title(device, ada.task) for device in (mark, laptop)] == ["Written at the desk"] * 2


def test_a_desk_that_never_noted_the_task_shares_it_under_the_key_the_laptop_moved_its_content_to(sim, ada):
    desk, laptop = ada.desk, ada.laptop
    laptop.applied("share", "task", ada.task, NINA)
    shared = desk.applied("share", "task", ada.task, MARK)
    assert shared["keyEpoch"] == 0
    [line] = task_lines(desk, ada.task)
    assert line == task_lines(laptop, ada.task)[0].replace(" made", " seen")
    accept(sim, shared)
    assert title(ada.mark, ada.task) == "Plan the launch"


def test_a_projects_first_share_moves_past_an_unnoted_key_to_one_of_its_own_and_the_desk_goes_on(sim, ada):
    desk, laptop, mark = ada.desk, ada.laptop, ada.mark
    crew = crew_shared_from(sim, laptop)
    later = sim.create_project(EMAIL, name="Later")["record"]["id"]
    sim.turn_hostile("borrowedOwnerWrap", EMAIL, resourceId=later, fromResourceId=crew)
    sim.clear_requests()
    assert desk.refused("share", "project", later, MARK).startswith(
        f"the first share of project {later} was begun on another device and not finished")
    assert sent(sim) == [("POST", ADVANCE.format(later))]
    sim.end_hostile()

    # Honest: the desk's key request landed, its answer was lost; the laptop shares the project.
    sim.add_fault(PROJECT_KEY.format(ada.launch), method="PUT", lostAnswer=True)
    stopped(desk, "share", "project", ada.launch, MARK)
    [task_made] = [fp for kind, _, _, fp in pending(desk) if kind == "task"]
    shared = laptop.applied("share", "project", ada.launch, MARK)
    assert shared["keyEpoch"] == 1
    accept(sim, shared)
    assert epochs_sealed_to(sim, mark, ada.launch) == {1}
    assert title(mark, ada.task) == "Plan the launch"
    # The desk's task key never went out: the laptop's is taken, and said so.
    r = desk.run("share", "project", ada.launch, MARK)
    [laptops] = task_lines(laptop, ada.task)
    assert (r.returncode, r.stderr) == (0, taken_instead(ada.task, laptops.split(" ")[2], task_made) + APPLIED)
    desk.applied("task", "add", "--project", ada.launch, input="Added at the desk\n")
    r = mark.run("--json", "task", "list", "--project", ada.launch)
    assert sorted(t["title"] for t in json.loads(r.stdout)) == ["Added at the desk", "Plan the launch"], r.stderr


def test_a_project_share_moves_its_tasks_past_an_unnoted_key_too(sim, ada):
    desk, laptop, mark = ada.desk, ada.laptop, ada.mark
    crew = crew_shared_from(sim, laptop)
    sim.turn_hostile("borrowedOwnerWrap", EMAIL, resourceId=ada.task, fromResourceId=crew)
    sim.clear_requests()
    assert desk.refused("share", "project", ada.launch, MARK).startswith(
        f"the first share of task {ada.task} was begun on another device and not finished")
    assert sent(sim) == [("POST", ADVANCE.format(ada.task))]
    sim.end_hostile()

    # Honest: the desk's share stopped at the task's key, which landed; the laptop shares the project.
    sim.add_fault(TASK_KEY.format(ada.task), method="PUT", lostAnswer=True)
    stopped(desk, "share", "project", ada.launch, MARK)
    shared = laptop.applied("share", "project", ada.launch, MARK)
    assert shared["keyEpoch"] == 0
    assert sim.task(ada.task)["sealedUnder"] == resource(ada.task, 1)
    accept(sim, shared)
    assert title(mark, ada.task) == "Plan the launch"
    desk.applied("share", "project", ada.launch, MARK)
    desk.applied("task", "set", ada.task, input="Written at the desk\n")
    assert [title(device, ada.task) for device in (mark, laptop)] == ["Written at the desk"] * 2
