"""What a sharing step says when it cannot do everything, through the programs with three
accounts: a link made while a member's row still sits at an older key epoch is made, and names
the rows it does not open and who can move them; a revocation stopped by a member who stays
and whose key changed says the grant was kept, what that leaves, and how to finish."""
import json
import os

import pytest

from auth_support import kv  # noqa: F401
from share_support import Person, accept

ADA, MARK, NINA = "ada@korvella.example", "mark@korvella.example", "nina@korvella.example"
ORIGIN = "http://127.0.0.1:5173"


@pytest.fixture
def people(sim, kv, tmp_path):
    return Person(sim, kv, tmp_path, ADA), Person(sim, kv, tmp_path, MARK), Person(sim, kv, tmp_path, NINA)


@pytest.fixture
def plan(sim, people):
    """Ada's task, shared on its own with Mark (an editor) and Nina; both accepted."""
    ada = people[0]
    [task] = sim.add_tasks(ADA, tasks=[{"content": {"title": "Plan the offsite"}}])
    grants = {}
    for email, role in ((MARK, "editor"), (NINA, "viewer")):
        grants[email] = ada.applied("share", "task", task["id"], email, "--role", role)
        accept(sim, grants[email])
    return task, grants


def link_titles(reader, link):
    return sorted(row["title"] or "<unreadable>"
                  for row in reader.json("share", "link", "read", "--", link["token"], input=link["fragmentKey"]))


def test_a_link_is_made_past_a_members_row_at_an_older_epoch_and_says_so(sim, people, plan):
    ada, mark, nina = people
    task, grants = plan
    # Mark's subtask, as his client wrote it under the task's key of the time (epoch 0).
    [step] = sim.add_tasks(MARK, tasks=[{"projectId": task["projectId"], "parentTaskId": task["id"],
                                         "content": {"title": "Book the bus"}}])
    ada.applied("share", "revoke", grants[NINA]["id"], "--yes")  # the key moves to epoch 1

    r = ada.run("share", "link", "create", task["id"], "--origin", ORIGIN)
    assert r.returncode == 0, r.stderr
    assert r.stderr == ("applied.\n"
                        f"link made; rows {step['id']} stay at key epoch 0 and do not open through it; their writer "
                        "must save them again to move them\n")
    link = json.loads(r.stdout)
    assert link["keyEpoch"] == 1
    assert link_titles(nina, link) == ["<unreadable>", "Plan the offsite"]

    # Its writer saves it again, at the current epoch: the same link opens it now.
    mark.applied("task", "set", step["id"], input="Book the bus for 12\n")
    assert link_titles(nina, link) == ["Book the bus for 12", "Plan the offsite"]
    again = ada.run("share", "link", "create", task["id"], "--origin", ORIGIN)
    assert (again.returncode, again.stderr) == (0, "applied.\n")


def test_a_revocation_stopped_by_a_changed_key_keeps_the_grant_and_says_how_to_finish(sim, people, plan):
    ada, mark, nina = people
    task, grants = plan
    # Nina's key as the service now answers it is not the one Ada's machine first saw for her.
    sim.turn_hostile("swappedKey", NINA)
    r = ada.run("share", "revoke", grants[MARK]["id"], "--yes")
    assert (r.returncode, r.stdout) == (1, "")
    assert r.stderr.startswith("korvella: refused: ") and "not the one this device pinned" in r.stderr
    assert r.stderr.endswith(
        f"; the revocation stopped before anything changed: grant {grants[MARK]['id']} was not deleted, so {MARK} "
        f"keeps access to task {task['id']} until the revocation completes. Once that is resolved, revoke grant "
        f"{grants[MARK]['id']} again to complete it\n")
    assert mark.json("task", "get", task["id"])["title"] == "Plan the offsite"

    # Nina does have a new key: Ada drops what her machine remembered of it and revokes again.
    pins = os.path.join(ada.config, "pinned-peer-keys")
    nina_id = sim.account(NINA)["userId"]
    with open(pins, encoding="utf-8") as f:
        kept = [line for line in f if nina_id not in line and NINA not in line]
    with open(pins, "w", encoding="utf-8") as f:
        f.writelines(kept)
    done = ada.applied("share", "revoke", grants[MARK]["id"], "--yes")
    assert (done["rotated"], done["keyEpoch"]) == (True, 1)
    assert mark.run("task", "get", task["id"]).returncode == 4
