"""A task's write route may not roll its key back: a route that names an epoch below the newest
this machine holds of the task (its ring, its key ledger, the wraps of its key the service lists)
is refused before anything is sent, on the owner's machines and the members', whether they read the
newer epoch before or not. The honest journeys go on: a project member who reaches a task's key
only through the project's door writes after the project moves on, a revocation stopped at its
advance leaves every write going out as before, and an organization's rotation, finished or
stopped after its staged door, keeps its members writing."""
import json

from auth_support import kv  # noqa: F401
from share_support import resource, sealed_under
from trust_support import EMAIL, EVE, MARK, NINA, ledger_way_back, line_of, people, sent_nothing  # noqa: F401

LEDGER = "advanced-key-epochs"
ROLLED_BACK = ("the sharing route's task key epoch 0 is not the newest held epoch 1; refusing to overwrite "
               "encrypted content")


def title(device, task):
    r = device.run("--json", "task", "get", task)
    assert r.returncode == 0, (r.returncode, r.stdout, r.stderr)
    return json.loads(r.stdout)["title"]


def rename(task):
    return ("task", "set", task), "Renamed\n"


def comment(task):
    return ("task", "comment", "add", task), "A comment\n"


def grant_of(grants, member):
    [grant] = [g["id"] for g in grants if g["memberId"] == member.id]
    return grant


def shared_task(sim, people):
    """Ada's task with a key of its own, shared with Mark and Nina: (task id, Nina's grant id)."""
    [task] = sim.add_tasks(EMAIL, tasks=[{"keyMode": "own", "content": {"title": "Plan"}}])
    grants = sim.share_task(EMAIL, task["id"], [{"email": email, "role": "editor", "status": "accepted"}
                                                for email in (MARK, NINA)])
    return task["id"], grant_of(grants, people[NINA])


def ledger_fingerprint(device, task, epoch):
    return line_of(device.file(LEDGER), f"task:{task} {epoch} ")[1].split(" ")[2]


def test_a_route_rolled_back_past_a_revocation_is_refused_on_every_machine_before_anything_is_sent(sim, people):
    ada, ada_laptop, mark, mark_laptop = people[EMAIL], people.second(EMAIL), people[MARK], people.second(MARK)
    task, nina = shared_task(sim, people)
    # The laptop and Mark's desk read before the advance; Mark's laptop never did.
    assert [title(device, task) for device in (ada_laptop, mark)] == ["Plan"] * 2
    assert ada.applied("--yes", "share", "revoke", nina)["keyEpoch"] == 1

    # Every listing honest, the route alone rolled back to the key Nina keeps.
    for email in (EMAIL, MARK):
        sim.turn_hostile("rolledBackRoute", email, resourceId=task, epoch=0)
    sim.clear_requests()
    for device, writes in ((ada, [rename]), (ada_laptop, [rename]), (mark, [rename, comment]),
                           (mark_laptop, [rename, comment])):
        for write in writes:
            command, content = write(task)
            assert device.refused(*command, input=content) == ROLLED_BACK, (device.config, command)
    sent_nothing(sim)

    # With Mark's epoch keys rolled back as well, only his ledger holds epoch 1: the refusal names its
    # line, whose fingerprint is that of the owner's own line for the epoch, as the check it asks for finds.
    sim.end_hostile()
    sim.turn_hostile("rolledBackRoute", MARK, resourceId=task, epoch=0, hideNewer=True)
    for device, write in ((mark, rename), (mark_laptop, comment)):
        way_back = ledger_way_back(device.file(LEDGER), f"task {task}", 1)
        command, content = write(task)
        assert device.refused(*command, input=content) == f"{ROLLED_BACK}. {way_back}", (device.config, command)
        assert ledger_fingerprint(device, task, 1) == ledger_fingerprint(ada, task, 1)
    sent_nothing(sim)

    sim.end_hostile()
    ada_laptop.applied("task", "set", task, input="Plan, without Nina\n")
    mark_laptop.applied("task", "comment", "add", task, input="Seen\n")
    assert sealed_under(sim, task) == [resource(task, 1)] * 2


def test_a_route_rolled_back_through_the_projects_door_is_refused_to_a_member_who_reaches_the_task_through_it(
        sim, people):
    ada, mark, mark_laptop = people[EMAIL], people[MARK], people.second(MARK)
    members = [{"email": email, "role": "editor", "status": "accepted"} for email in (MARK, EVE)]
    crew = sim.create_project(EMAIL, name="Crew", shared=True, members=members)
    # A key of its own, wrapped under the project's epoch 0: Mark holds no grant of the task.
    [task] = sim.add_tasks(EMAIL, tasks=[{"projectId": crew["record"]["id"], "content": {"title": "Plan"}}])
    task = task["id"]
    assert title(mark, task) == "Plan"
    ada.applied("--yes", "share", "revoke", grant_of(crew["grants"], people[EVE]))

    # The project moved on and the task's wrap stayed under its epoch 0: both machines write through it.
    mark.applied("task", "set", task, input="Renamed by Mark\n")
    mark_laptop.applied("task", "comment", "add", task, input="From the laptop\n")
    assert sealed_under(sim, task) == [resource(task, 0)] * 2

    # The task's key moves on, wrapped under the project's epoch 1 beside its wrap under epoch 0.
    sim.rotate_task_key(task)
    sim.turn_hostile("rolledBackRoute", MARK, resourceId=task, epoch=0)
    sim.clear_requests()
    for device, write in ((mark, rename), (mark_laptop, comment)):
        command, content = write(task)
        assert device.refused(*command, input=content) == ROLLED_BACK, (device.config, command)
    sent_nothing(sim)

    # The laptop reads the new epoch through the door; with the new wrap hidden, its ledger still holds it.
    sim.end_hostile()
    assert title(mark_laptop, task) == "Renamed by Mark"
    sim.turn_hostile("rolledBackRoute", MARK, resourceId=task, epoch=0, hideNewer=True)
    way_back = ledger_way_back(mark_laptop.file(LEDGER), f"task {task}", 1)
    assert mark_laptop.refused("task", "set", task, input="Renamed\n") == f"{ROLLED_BACK}. {way_back}"
    sent_nothing(sim)

    sim.end_hostile()
    mark.applied("task", "set", task, input="Renamed at epoch 1\n")
    mark_laptop.applied("task", "comment", "add", task, input="At epoch 1\n")
    assert sealed_under(sim, task) == [resource(task, 1), resource(task, 0), resource(task, 1)]


def test_a_revocation_stopped_at_its_advance_leaves_every_write_going_out_as_before(sim, people):
    ada, ada_laptop, mark = people[EMAIL], people.second(EMAIL), people[MARK]
    task, nina = shared_task(sim, people)
    sim.add_fault(f"/api/sharing/resources/{task}/advance-epoch", method="POST", status=500,
                  json={"error": "advance store down"})
    stopped = ada.run("--yes", "share", "revoke", nina)
    assert stopped.returncode == 1 and stopped.stderr.startswith(
        f"korvella: refused: access was revoked (grant {nina} is deleted) but the key of task {task} was NOT "
        "advanced ("), stopped.stderr
    ada.applied("task", "set", task, input="Renamed on the desk\n")
    mark.applied("task", "comment", "add", task, input="Before the re-run\n")
    ada_laptop.applied("task", "set", task, input="Renamed on the laptop\n")
    assert sealed_under(sim, task) == [resource(task, 0)] * 2


def test_members_write_through_the_door_after_an_organization_rotation_and_while_one_is_staged(sim, people):
    ada, mark, mark_laptop = people[EMAIL], people[MARK], people.second(MARK)
    org = sim.create_org(EMAIL, name="Acme", members=[MARK])["record"]["id"]
    project = sim.create_org_project(org, name="One", shared=True,
                                     members=[{"email": MARK, "role": "editor"}])["record"]["id"]
    leaf, direct = (t["id"] for t in sim.add_tasks(EMAIL, tasks=[
        {"projectId": project, "content": {"title": "Leaf"}},
        {"projectId": project, "keyMode": "project", "content": {"title": "Direct"}}]))
    assert title(mark, leaf) == "Leaf"
    rotated = ada.run("--yes", "org", "rotate-key", org)
    assert rotated.returncode == 0, rotated.stderr
    # The project is at epoch 1; the leaf's key stays wrapped under epoch 0.
    mark.applied("task", "set", leaf, input="Leaf, renamed\n")
    mark_laptop.applied("task", "comment", "add", leaf, input="From a fresh machine\n")

    # The next rotation stops after staging the organization's door to epoch 2.
    sim.add_fault(f"/api/sharing/resources/{project}/advance-epoch", method="POST", status=500,
                  json={"error": "advance store down"})
    assert ada.run("--yes", "org", "rotate-key", org).returncode != 0
    assert sim.project(project)["epochs"] == [0, 1]
    mark_laptop.applied("task", "set", leaf, input="Leaf, while staged\n")
    mark.applied("task", "set", direct, input="Direct, while staged\n")
    assert sealed_under(sim, leaf) == [resource(leaf, 0)] * 2
    assert sealed_under(sim, direct) == [resource(project, 1)]
