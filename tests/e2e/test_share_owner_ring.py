"""An owner's moves must never lock the owner out of a task: a machine that only saw a task's
lower epochs through another door (the project's ring) takes an owner ring that starts above
them, on both of the owner's machines; a ring without an epoch this machine made is refused."""
import json

from auth_support import kv  # noqa: F401
from trust_support import EMAIL, MARK, ledger_way_back, people, sent_nothing, without_lines  # noqa: F401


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
