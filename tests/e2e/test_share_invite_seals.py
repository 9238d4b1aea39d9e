"""Sealing a claimed invitation, through the programs, where it went wrong: a task whose key moved
on after a revocation (a seal carries the current key only, so the newcomer would read nothing
written before; the seal refuses and `share task` hands over every epoch), and a seal whose
answer was lost or whose process was killed while the service applied it (the same seal run
again finds the claimer's grant and says the invite is sealed, where it used to say the invitee
had not claimed it)."""
import os

import pytest

from auth_support import kv  # noqa: F401
from share_support import Person, attachment_bytes, comment_bodies, kill_at, settled

OWNER = "ada@korvella.example"
MARK = "mark@korvella.example"
NINA = "nina@korvella.example"
OLGA = "olga@korvella.example"
ORIGIN = "https://app.korvella.example"


@pytest.fixture
def task(sim, kv, tmp_path):
    """Ada's task with a comment and an attachment, its key shared with Mark and Nina."""
    ada, mark, nina = (Person(sim, kv, tmp_path, email) for email in (OWNER, MARK, NINA))
    [plan] = sim.add_tasks(OWNER, [{"projectId": ada.made["inboxProjectId"], "keyMode": "own",
                                    "content": {"title": "Plan the launch"}, "comments": [{"body": "Venue first"}],
                                    "attachments": [{"fileName": "budget.csv", "data": "rent,1200\n"}]}])
    grants = sim.share_task(OWNER, plan["id"], [{"email": MARK, "role": "editor", "status": "accepted"},
                                                {"email": NINA, "role": "editor", "status": "accepted"}])
    nina_grant = next(g["id"] for g in grants if g["memberId"] == nina.made["userId"])
    return ada, nina_grant, plan["id"], sim.task(plan["id"])["attachments"][0]["id"]


def claimed_invite(sim, kv, tmp_path, ada, task_id):
    """Olga signs up, is invited as a commenter and claims it; answers her and the invite id."""
    olga = Person(sim, kv, tmp_path, OLGA)
    created = ada.applied("share", "invite", "create", task_id, OLGA, "--role", "commenter", "--origin", ORIGIN)
    assert olga.applied("share", "invite", "claim", input=created["token"] + "\n")["claimed"] is True
    return olga, created["inviteId"]


def seal_requests(sim, invite_id):
    return sim.requests(path=f"/api/sharing/invites/{invite_id}/seal")


def test_an_invite_claimed_after_a_revocation_is_refused_and_share_task_hands_over_every_epoch(
        sim, kv, tmp_path, task):
    ada, nina_grant, task_id, attachment = task
    assert ada.applied("share", "revoke", nina_grant, "--yes")["keyEpoch"] == 1
    ada.applied("task", "comment", "add", task_id, input="After the departure\n")
    olga, invite_id = claimed_invite(sim, kv, tmp_path, ada, task_id)

    r = ada.run("share", "invite", "seal", invite_id, "--yes")
    assert (r.returncode, r.stdout) == (1, "")
    assert r.stderr == (f"korvella: refused: task {task_id} has key epochs 0\u20131; an invite seal carries only "
                        f"the current key, so {OLGA} would not read what was written before epoch 1; share it with "
                        f"korvella share task {task_id} {OLGA} --role commenter, which hands over every epoch\n")
    assert seal_requests(sim, invite_id) == []

    # The command the refusal names: Olga reads what was written before she joined, and after.
    granted = ada.applied("share", "task", task_id, OLGA, "--role", "commenter")
    assert (granted["keyEpoch"], granted["role"]) == (1, "commenter")
    sim.control("PUT", f"/grants/{granted['id']}/status", {"status": "accepted"})
    assert olga.json("task", "get", task_id)["title"] == "Plan the launch"
    assert comment_bodies(olga, task_id) == ["Venue first", "After the departure"]
    assert attachment_bytes(olga, tmp_path, task_id, attachment) == b"rent,1200\n"


def notes_file(person):
    return os.path.join(person.config, "pending-invite-seals.json")


@pytest.mark.parametrize("stop, note", [("lost", "kept"), ("kill", "kept"), ("lost", "gone")])
def test_a_seal_that_went_through_unanswered_is_found_sealed_when_run_again(sim, kv, tmp_path, task, stop, note):
    ada, _, task_id, _ = task
    olga, invite_id = claimed_invite(sim, kv, tmp_path, ada, task_id)
    seal = ("share", "invite", "seal", invite_id, "--yes")
    path = f"/api/sharing/invites/{invite_id}/seal"
    if stop == "kill":
        sim.add_fault(path, method="POST", delay=1)
        process = ada.start(*seal)
        kill_at(sim, process, path, "POST")
        settled(sim, path, "POST")
    else:
        sim.add_fault(path, method="POST", lostAnswer=True)
        r = ada.run(*seal)
        assert (r.returncode, r.stdout) == (1, "")
        assert r.stderr.startswith(f"korvella: refused: the seal of invite {invite_id} got no clear answer (")
        assert r.stderr.endswith("): it may have gone through; run the same seal again to find out (the seal is "
                                 "noted on this device)\n")
    sim.clear_faults()
    assert [q["status"] for q in seal_requests(sim, invite_id)] == [204]
    assert olga.json("task", "get", task_id)["title"] == "Plan the launch"  # the seal went through
    assert os.stat(notes_file(ada)).st_mode & 0o777 == 0o600

    if note == "gone":
        # Another device, or a folder cleared: nothing says this device sealed it.
        os.remove(notes_file(ada))
        r = ada.run(*seal)
        assert (r.returncode, r.stderr) == (1, f"korvella: refused: no claimed-but-unsealed invite {invite_id} (run "
                                               "`share invite list`; the invitee must sign up + claim it first)\n")
        return
    again = ada.applied(*seal)
    assert again["alreadySealed"] is True and again["sealed"] is True
    assert (again["inviteId"], again["resourceId"], again["memberUserId"], again["role"]) == \
        (invite_id, task_id, olga.made["userId"], "commenter")
    assert again["note"] == f"invite {invite_id} is already sealed: its claimer holds grant {again['grantId']} of " \
                            f"task {task_id}"
    [grant] = [g for g in ada.json("share", "grants") if g["id"] == again["grantId"]]
    assert (grant["memberUserId"], grant["resourceId"], grant["status"]) == (olga.made["userId"], task_id, "accepted")
    assert len(seal_requests(sim, invite_id)) == 1  # nothing sent again
    assert not os.path.exists(notes_file(ada))
