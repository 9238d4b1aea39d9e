"""First shares stopped at their key request, on the owner's two machines (configuration
folders): the service answers 500, drops the connection, applies the request and loses the
answer, or the process is killed while its request is held; both machines share at once, and
two shares run at once in one folder. The key a first share makes waits as pending until the
service takes it, so the machine whose share stopped finishes it and reads, whichever key the
service holds; a key this machine noted for another resource, served in its place, is refused."""
import json
import os

import pytest

from auth_support import kv  # noqa: F401
from share_support import settled
from task_cli_support import APPLIED
from trust_support import EMAIL, MARK, NINA, held, people, sent_nothing, titles  # noqa: F401

TASK_KEY = "/api/sharing/tasks/{}/key"
PROJECT_KEY = "/api/sharing/projects/{}/key"
PENDING = "pending-share-keys.json"
STOPS = {"500": {"status": 500}, "drop": {"drop": True}, "lost": {"lostAnswer": True}}


@pytest.fixture
def owner(sim, people):
    """Ada's desk and laptop, and her private project with a task: (desk, laptop, ids)."""
    project = sim.create_project(EMAIL, name="Launch")["record"]["id"]
    [task] = sim.add_tasks(EMAIL, tasks=[{"projectId": project, "content": {"title": "Plan the launch"}}])
    return people[EMAIL], people.second(EMAIL), {"project": project, "task": task["id"]}


def ledger(device, kind, resource_id):
    """The device's key-epoch lines of one resource."""
    if not os.path.exists(device.file("advanced-key-epochs")):
        return []
    return [line for line in device.read("advanced-key-epochs").splitlines()
            if line.startswith(f"{kind}:{resource_id} ")]


def fingerprint_of(device, kind, resource_id):
    [line] = ledger(device, kind, resource_id)
    return line.split()[2]


def pending(device):
    """The device's pending keys as (kind, id, fingerprint)."""
    notes = json.loads(device.read(PENDING))["pendingShareKeys"]
    assert {note["keyEpoch"] for note in notes} == {0}, notes
    return [(note["resourceKind"], note["resourceId"], note["fingerprint"]) for note in notes]


def taken_instead(kind, resource_id, given, made):
    return (f"korvella: the service holds epoch 0 of {kind} {resource_id} under another key (fingerprint {given}) "
            f"than the one this device made for it (fingerprint {made}), which it never took: another device "
            "shared it first, and this device takes its key from now on\n")


def stopped(result, kind, resource_id):
    out, err = result if isinstance(result, tuple) else (result.stdout, result.stderr)
    assert out == "", out
    assert err.startswith(f"korvella: refused: {kind} {resource_id} is half shared ("), err
    assert err.endswith("); run the same share again to finish it\n"), err


def finished(process):
    out, err = process.communicate(timeout=120)
    return process.returncode, out, err


def works_on_both(desk, laptop, kind, ids):
    """The desk writes, both machines read what it wrote."""
    if kind == "task":
        desk.applied("task", "set", ids["task"], input="Plan it again\n")
        for device in (desk, laptop):
            r = device.run("--json", "task", "get", ids["task"])
            assert (r.returncode, json.loads(r.stdout)["title"]) == (0, "Plan it again"), r.stderr
    else:
        desk.applied("task", "add", "--project", ids["project"], input="Added at the desk\n")
        for device in (desk, laptop):
            assert titles(device, ids["project"]) == ["Added at the desk", "Plan the launch"]


# (what is shared, whose key request stops, how). After a lost answer the service holds the
# desk's own key, and the desk runs the share again at once; after the others the laptop
# shares first, with a key of its own.
JOURNEYS = [
    ("task", "task", "500"),
    ("task", "task", "drop"),
    ("task", "task", "lost"),
    ("task", "task", "kill"),
    ("project", "project", "500"),
    ("project", "task", "drop"),
]


@pytest.mark.parametrize("kind, stops_at, fault", JOURNEYS,
                         ids=[f"share {k}, {s} key {f}" for k, s, f in JOURNEYS])
def test_a_first_share_stopped_at_its_key_request_is_finished_by_the_same_command_on_its_machine(
        sim, owner, kind, stops_at, fault):
    desk, laptop, ids = owner
    share = ("share", kind, ids[kind], MARK)
    stopped_id = ids[stops_at]
    path = (TASK_KEY if stops_at == "task" else PROJECT_KEY).format(stopped_id)
    if fault == "kill":
        # Killed while the service holds the request; it lands only after the laptop's key (409).
        sim.add_fault(path, method="PUT", hold="desk")
        process = desk.start(*share)
        held(sim, 1)
        process.kill()
        process.communicate()
    else:
        sim.add_fault(path, method="PUT", **STOPS[fault])
        r = desk.run(*share)
        assert r.returncode == 1
        stopped(r, kind, ids[kind])
    # Nothing the service has not been seen to take is noted as made; the key waits as pending.
    assert ledger(desk, stops_at, stopped_id) == []
    made_here = dict(((k, i), fp) for k, i, fp in pending(desk))
    assert (stops_at, stopped_id) in made_here, made_here

    if fault != "lost":
        laptop.applied(*share)
    if fault == "kill":
        sim.release()
        settled(sim, path, "PUT")
    r = desk.run(*share)
    assert r.returncode == 0, r.stderr
    if fault == "lost":
        # The service took the desk's key: the desk's next read notes it as made, and says nothing.
        assert r.stderr == APPLIED
        kept = [f"{stops_at}:{stopped_id} 0 {made_here[(stops_at, stopped_id)]} made"]
    else:
        said = r.stderr.splitlines(keepends=True)
        assert said[-1] == APPLIED and sorted(said[:-1]) == sorted(
            taken_instead(k, i, fingerprint_of(laptop, k, i), fp) for (k, i), fp in made_here.items()), r.stderr
        kept = [f"{stops_at}:{stopped_id} 0 {fingerprint_of(laptop, stops_at, stopped_id)} seen"]
    assert ledger(desk, stops_at, stopped_id) == kept
    assert not os.path.exists(desk.file(PENDING))
    works_on_both(desk, laptop, kind, ids)


def test_both_machines_sharing_a_task_at_once_end_with_the_key_that_landed(sim, owner):
    desk, laptop, ids = owner
    share = ("share", "task", ids["task"], MARK)
    sim.add_fault(TASK_KEY.format(ids["task"]), method="PUT", hold="both", times=2)
    at_desk = desk.start(*share)
    [desk_put] = held(sim, 1)
    at_laptop = laptop.start(*share)
    _, laptop_put = held(sim, 2)
    sim.release(laptop_put["seq"])
    assert finished(at_laptop)[0] == 0
    sim.release(desk_put["seq"])
    code, out, err = finished(at_desk)
    assert code == 1 and "(api error 409" in err, err
    stopped((out, err), "task", ids["task"])

    [(_, _, made)] = pending(desk)
    given = fingerprint_of(laptop, "task", ids["task"])
    r = desk.run(*share)
    assert (r.returncode, r.stderr) == (0, taken_instead("task", ids["task"], given, made) + APPLIED)
    works_on_both(desk, laptop, "task", ids)


def test_two_shares_of_a_project_at_once_in_one_folder_keep_the_key_that_landed(sim, owner):
    desk, laptop, ids = owner
    sim.add_fault(PROJECT_KEY.format(ids["project"]), method="PUT", hold="folder", times=2)
    with_mark = desk.start("share", "project", ids["project"], MARK)
    [first] = held(sim, 1)
    with_nina = desk.start("share", "project", ids["project"], NINA)
    _, second = held(sim, 2)
    sim.release(first["seq"])
    assert finished(with_mark)[0] == 0
    sim.release(second["seq"])
    code, out, err = finished(with_nina)
    assert code == 1 and "(api error 409" in err, err
    stopped((out, err), "project", ids["project"])

    # The key that landed is the one noted as made; the other's notes went with it.
    assert not os.path.exists(desk.file(PENDING))
    nina = desk.applied("share", "project", ids["project"], NINA)
    assert nina["memberEmail"] == NINA
    works_on_both(desk, laptop, "project", ids)
    assert ledger(desk, "project", ids["project"]) == \
        [f"project:{ids['project']} 0 {fingerprint_of(laptop, 'project', ids['project'])} made"]


def test_the_owners_copy_of_another_resource_served_for_a_stopped_share_is_refused_and_nothing_is_sent(
        sim, owner):
    desk, _, ids = owner
    [other] = sim.add_tasks(EMAIL, tasks=[{"content": {"title": "Book the room"}}])
    desk.applied("share", "task", other["id"], MARK)
    [put] = sim.requests(path=TASK_KEY.format(other["id"]), method="PUT")
    wrap = json.loads(put["body"])["wrappedRkDek"]
    sim.add_fault(TASK_KEY.format(ids["task"]), method="PUT", status=500)
    stopped(desk.run("share", "task", ids["task"], MARK), "task", ids["task"])
    [(_, _, made)] = pending(desk)

    # The service answers the other task's copy, which names no resource, as this task's first key.
    keys = f"/api/sharing/resource-keys/{ids['task']}"
    sim.add_fault(keys, method="GET", status=200, json={"keyEpoch": 0, "wrappedRkDek": wrap}, times=5)
    sim.add_fault(keys + "/epochs", method="GET", status=200,
                  json={"epochs": [{"keyEpoch": 0, "wrappedRkDek": wrap}]}, times=5)
    sim.clear_requests()
    text = desk.refused("share", "task", ids["task"], MARK)
    other_fp = fingerprint_of(desk, "task", other["id"])
    [line] = [n for n, text_line in enumerate(desk.read("advanced-key-epochs").splitlines(), start=1)
              if text_line.startswith(f"task:{other['id']} ")]
    assert text == (
        f"the key the service gives for epoch 0 of task {ids['task']} (fingerprint {other_fp}) is not the one "
        f"this device made for it (fingerprint {made}, note 1 of {desk.file(PENDING)}), and line {line} of "
        f"{desk.file('advanced-key-epochs')} holds that key for task {other['id']} epoch 0; refusing it: an "
        "owner's copy names no resource, so a key of another resource can be served as this one. If another "
        f"device of yours shared task {ids['task']}, compare this fingerprint with the one on its line for task "
        f"{ids['task']} epoch 0 in that device's advanced-key-epochs; once note 1 is removed from "
        f"{desk.file(PENDING)}, the next command takes the service's key as on first sight"), text
    sent_nothing(sim)
    assert pending(desk) == [("task", ids["task"], made)]
