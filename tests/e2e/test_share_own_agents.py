"""Sharing with one's own agents. The service lists every agent's key, so it could list one of
its own. Where this machine made the agent, the agent's key bundle tells; an agent made on the
user's other machine is pinned by its id on the first seal here, marked first seen, and a key
the service lists for it later in place of the pinned one is refused before anything is sent.
The agent then runs and reads on the machine that made it, and works in a project shared with
it as a member does, by its grant's role."""
import json
import os

import pytest

from auth_support import kv  # noqa: F401
from task_cli_support import EMAIL
from trust_support import MARK, fingerprint, launch, people, pin_way_back, sent_nothing, share, titles  # noqa: F401


def shared_with(sim, device, kind, resource, agent):
    grant = device.applied("share", kind, resource, "--member-agent", agent["id"])
    sim.control("PUT", f"/grants/{grant['id']}/status", {"status": "accepted"})
    return grant


def agent_made_on(device):
    """An agent made on `device`, with a token there: (the device, the agent)."""
    agent = device.applied("agent", "add", input="Helper\n")
    issued = device.run("agent", "token", "issue", agent["id"])
    assert issued.returncode == 0, issued.stderr
    return device, agent


@pytest.fixture
def on_laptop(sim, people):
    """An agent Ada made on her second machine, with a token there: (the laptop, the agent)."""
    return agent_made_on(people.second(EMAIL))


@pytest.fixture
def team(sim, people):
    """Ada's project shared with Mark: a task moved into it crosses a shared boundary."""
    made = sim.create_project(EMAIL, name="Team", shared=True, members=[{"email": MARK, "role": "editor"}])
    return made["record"]["id"]


def listed_keys(sim, agent):
    record = sim.agent(agent["id"])["record"]
    return record["x25519PublicKey"], record["ed25519PublicKey"]


def test_an_agent_made_here_is_held_to_its_bundle_and_never_pinned(sim, people, launch):
    ada = people[EMAIL]
    agent = ada.applied("agent", "add", input="Helper\n")
    [task] = sim.add_tasks(EMAIL, tasks=[{"content": {"title": "For the helper"}}])
    shared = shared_with(sim, ada, "task", task["id"], agent)
    sealing, _ = listed_keys(sim, agent)
    assert (shared["recipientKeyFingerprint"], shared["recipientFirstSeen"]) == (fingerprint(sealing), False)
    assert not os.path.exists(ada.file("pinned-peer-keys"))  # nothing else was pinned either

    service = sim.turn_hostile("swappedAgentKey", EMAIL, agentId=agent["id"])
    sim.clear_requests()
    assert ada.refused("share", "project", launch, "--member-agent", agent["id"]) == (
        f"the service answers an X25519 key for agent {agent['id']} ({fingerprint(service['x25519PublicKey'])}) "
        f"that is not the key of the agent's secret stored on this device ({fingerprint(sealing)}); refusing to "
        "seal the share's key to it")
    sent_nothing(sim)


def test_an_agent_made_on_the_users_other_machine_is_pinned_on_first_seal_and_reads_there(sim, people, launch,
                                                                                          on_laptop):
    ada, (laptop, agent) = people[EMAIL], on_laptop
    [task] = sim.add_tasks(EMAIL, tasks=[{"content": {"title": "For the helper"}}])
    first = shared_with(sim, ada, "task", task["id"], agent)
    sealing, signing = listed_keys(sim, agent)
    assert (first["recipientKeyFingerprint"], first["recipientFirstSeen"]) == (fingerprint(sealing), True)
    assert f"\nagent:{agent['id']} sealing:{sealing} signing:{signing}\n" in ada.read("pinned-peer-keys")
    assert shared_with(sim, ada, "project", launch, agent)["recipientFirstSeen"] is False

    as_agent = ("--agent", agent["id"])
    got = laptop.run(*as_agent, "--json", "task", "get", task["id"])
    assert got.returncode == 0, got.stderr
    assert json.loads(got.stdout)["title"] == "For the helper"
    listed = laptop.run(*as_agent, "--json", "task", "list")
    assert listed.returncode == 0, listed.stderr
    # The task shared with it, and the task of the project shared with it.
    assert sorted(t["title"] for t in json.loads(listed.stdout)) == ["For the helper", "Plan the launch"]


def test_a_key_listed_in_place_of_a_pinned_agents_is_refused_naming_both_and_the_line(sim, people, launch,
                                                                                      on_laptop):
    ada, (_, agent) = people[EMAIL], on_laptop
    first, second = sim.add_tasks(EMAIL, tasks=[{"content": {"title": "First"}}, {"content": {"title": "Second"}}])
    shared_with(sim, ada, "task", first["id"], agent)
    sealing, _ = listed_keys(sim, agent)
    service = sim.turn_hostile("swappedAgentKey", EMAIL, agentId=agent["id"])
    given = fingerprint(service['x25519PublicKey'])
    text = (f"the X25519 key the service gives for agent {agent['id']} is not the one this device pinned for that "
            f"agent: pinned {fingerprint(sealing)}, given {given}; refusing to seal the share's key to it. "
            + agent_way_back(ada, agent, given))
    for command in (("share", "task", second["id"]), ("share", "project", launch)):
        sim.clear_requests()
        assert ada.refused(*command, "--member-agent", agent["id"]) == text, command
        sent_nothing(sim)
    # The listing put right, the pinned key seals again.
    sim.end_hostile()
    assert shared_with(sim, ada, "task", second["id"], agent)["recipientFirstSeen"] is False


# Moving a task shared with an agent across a shared boundary seals the agent's grant again,
# under the task's new key: to the key the agent's bundle gives (made here), or to the one the
# share pinned (made on the laptop).
AGENT_MAKERS = {"here": lambda people: agent_made_on(people[EMAIL]),
                "laptop": lambda people: agent_made_on(people.second(EMAIL))}


def in_launch(sim, launch):
    [task] = sim.add_tasks(EMAIL, tasks=[{"projectId": launch, "content": {"title": "For the helper"}}])
    return task


def reads_on_its_own(device, agent, task):
    got = device.run("--agent", agent["id"], "--json", "task", "get", task["id"])
    assert got.returncode == 0, got.stderr
    assert json.loads(got.stdout)["title"] == "For the helper"


def agent_way_back(device, agent, given):
    return pin_way_back(device.file("pinned-peer-keys"), (f"agent:{agent['id']} ",),
                        f"compare {given} with the fingerprint of the agent's key on the machine that made it")


def pin_refusal(device, agent, pinned, given):
    return (f"the X25519 key the service gives for agent {agent['id']} is not the one this device pinned for that "
            f"agent: pinned {fingerprint(pinned)}, given {fingerprint(given)}; refusing to seal the task's new key "
            f"to it. " + agent_way_back(device, agent, fingerprint(given)))


def pins_of(device):
    return device.read("pinned-peer-keys") if os.path.exists(device.file("pinned-peer-keys")) else None


@pytest.mark.parametrize("made_on", AGENT_MAKERS)
def test_a_move_seals_the_agents_grant_to_its_checked_key_and_the_agent_reads_the_task(sim, people, launch, team,
                                                                                       made_on):
    ada = people[EMAIL]
    runs_on, agent = AGENT_MAKERS[made_on](people)
    task = in_launch(sim, launch)
    shared_with(sim, ada, "task", task["id"], agent)
    pinned = pins_of(ada)
    assert (pinned is None) == (made_on == "here")
    assert ada.applied("task", "set", task["id"], "--project", team)["projectId"] == team
    assert pins_of(ada) == pinned  # the bundle or the share's pin decided: nothing new
    reads_on_its_own(runs_on, agent, task)


@pytest.mark.parametrize("made_on", AGENT_MAKERS)
def test_a_move_is_refused_before_its_first_write_when_the_service_lists_another_key_for_the_agent(
        sim, people, launch, team, made_on):
    ada = people[EMAIL]
    _, agent = AGENT_MAKERS[made_on](people)
    task = in_launch(sim, launch)
    shared_with(sim, ada, "task", task["id"], agent)
    sealing, _ = listed_keys(sim, agent)
    given = sim.turn_hostile("swappedAgentKey", EMAIL, agentId=agent["id"])["x25519PublicKey"]
    text = pin_refusal(ada, agent, sealing, given) if made_on == "laptop" else (
        f"the service answers an X25519 key for agent {agent['id']} ({fingerprint(given)}) that is not the key of "
        f"the agent's secret stored on this device ({fingerprint(sealing)}); refusing to seal the task's new key "
        "to it")
    for preview in ((), ("--dry-run",)):
        sim.clear_requests()
        assert ada.refused("task", "set", task["id"], "--project", team, *preview) == text, preview
        sent_nothing(sim)
    assert sim.task(task["id"])["record"]["projectId"] == launch


def test_an_agent_first_met_by_a_move_is_pinned_by_it_and_not_by_its_preview(sim, people, launch, team, on_laptop):
    ada, (laptop, agent) = people[EMAIL], on_laptop
    task = in_launch(sim, launch)
    # Shared from the laptop, which holds the agent's bundle: this machine has never sealed to it.
    shared_with(sim, laptop, "task", task["id"], agent)
    preview = ada.run("task", "set", task["id"], "--project", team, "--dry-run")
    assert preview.returncode == 0 and json.loads(preview.stdout)["directMemberKeys"] == 1, preview.stderr
    assert pins_of(ada) is None
    ada.applied("task", "set", task["id"], "--project", team)
    sealing, signing = listed_keys(sim, agent)
    assert f"agent:{agent['id']} sealing:{sealing} signing:{signing}\n" in pins_of(ada)
    reads_on_its_own(laptop, agent, task)

    given = sim.turn_hostile("swappedAgentKey", EMAIL, agentId=agent["id"])["x25519PublicKey"]
    sim.clear_requests()
    assert ada.refused("task", "set", task["id"], "--project", launch) == pin_refusal(ada, agent, sealing, given)
    sent_nothing(sim)


# A project shared with one of the user's agents: the agent works in it as a member does, by the
# grant's role, whether or not it holds the account's data key; what it writes there opens for
# the owner, who reaches the keys through the project.

def agent_json(device, agent, *args, **kw):
    r = device.run("--agent", agent["id"], "--json", *args, **kw)
    assert r.returncode == 0, (args, r.stdout, r.stderr)
    return json.loads(r.stdout)


def owner_json(device, *args):
    r = device.run("--json", *args)
    assert r.returncode == 0, (args, r.stdout, r.stderr)
    return json.loads(r.stdout)


def agent_applied(device, agent, *args, **kw):
    return device.applied("--agent", agent["id"], *args, **kw)


@pytest.fixture
def shed(sim, people):
    """Ada's project Shed with a task, its subtask and a comment on the task, beside her private
    Home: (the project id, the task, the subtask)."""
    shed = sim.create_project(EMAIL, name="Shed")["record"]["id"]
    home = sim.create_project(EMAIL, name="Home")["record"]["id"]
    [hinges] = sim.add_tasks(EMAIL, tasks=[{"projectId": shed, "content": {"title": "Oil the hinges"},
                                            "comments": [{"body": "The can is in the garage"}]}])
    [door] = sim.add_tasks(EMAIL, tasks=[{"projectId": shed, "parentTaskId": hinges["id"],
                                          "content": {"title": "Start with the door"}}])
    sim.add_tasks(EMAIL, tasks=[{"projectId": home, "content": {"title": "Water the plants"}}])
    return shed, hinges, door


def listed_titles(device, agent, *args):
    return sorted(t["title"] for t in agent_json(device, agent, "task", "list", *args))


def test_an_agent_works_in_the_project_shared_with_it_without_the_account_key_with_it_and_after(sim, people,
                                                                                                   shed):
    ada = people[EMAIL]
    project, hinges, door = shed
    _, agent = agent_made_on(ada)
    grant = ada.applied("share", "project", project, "--member-agent", agent["id"], "--role", "editor")
    assert (grant["status"], grant["taskWraps"]) == ("accepted", 1)
    in_shed = ["Oil the hinges", "Start with the door"]
    assert listed_titles(ada, agent) == listed_titles(ada, agent, "--project", "Shed") == in_shed
    assert agent_json(ada, agent, "task", "get", door["id"])["title"] == "Start with the door"
    assert [m["title"] for m in agent_json(ada, agent, "search", "hinges")] == ["Oil the hinges"]
    agent_applied(ada, agent, "task", "comment", "add", hinges["id"], input="Both hinges done\n")
    assert [c["body"] for c in agent_json(ada, agent, "task", "comment", "list", hinges["id"])["comments"]] == [
        "The can is in the garage", "Both hinges done"]
    # An agent owns nothing it could share.
    assert ada.refused("--agent", agent["id"], "share", "project", project, MARK) == (
        "sharing requires the account key; run as yourself (a scoped agent cannot own a resource to share)")

    written = []
    for step, command in (("without the key", None), ("with it", "seal-dek"), ("after clear-dek", "clear-dek")):
        if command:
            ada.applied("agent", command, agent["id"], "--yes")
        full = command == "seal-dek"
        assert listed_titles(ada, agent, "--all") == sorted(in_shed + written + ["Water the plants"] * full), step
        assert sorted(p["name"] for p in agent_json(ada, agent, "project", "list")) == (
            ["Home", "Inbox", "Shed"] if full else ["Shed"]), step
        made = agent_applied(ada, agent, "task", "add", "--project", project, input=f"Written {step}\n")
        assert (made["title"], made["project"]) == (f"Written {step}", "Shed"), step
        written.append(made["title"])
    # The owner opens what the agent wrote, whichever key it held.
    assert titles(ada, project) == sorted(in_shed + written)
    assert [c["body"] for c in owner_json(ada, "task", "comment", "list", hinges["id"])["comments"]][-1] == \
        "Both hinges done"


def test_a_viewer_or_commenter_agent_reads_the_project_and_writes_no_further_than_its_role(sim, people, shed):
    ada = people[EMAIL]
    project, hinges, _ = shed
    for role, comments in (("viewer", False), ("commenter", True)):
        _, agent = agent_made_on(ada)
        ada.applied("share", "project", project, "--member-agent", agent["id"], "--role", role)
        assert listed_titles(ada, agent) == ["Oil the hinges", "Start with the door"], role
        for args, allowed in ((("task", "add", "--project", project), False), (("task", "set", hinges["id"]), False),
                              (("task", "comment", "add", hinges["id"]), comments)):
            sim.clear_requests()
            r = ada.run("--agent", agent["id"], *args, input=f"By the {role}\n")
            answered = [r["status"] for r in sim.requests() if r["method"] != "GET"]
            if allowed:
                assert (r.returncode, answered) == (0, [201]), (role, args, r.stderr)
            else:
                assert (r.returncode, answered) == (1, [403]), (role, args, r.stderr)
                assert r.stderr.startswith("korvella: api error 403: "), (role, args, r.stderr)
    assert titles(ada, project) == ["Oil the hinges", "Start with the door"]
    assert [c["body"] for c in owner_json(ada, "task", "comment", "list", hinges["id"])["comments"]] == [
        "The can is in the garage", "By the commenter"]


def test_a_project_shared_with_a_person_and_an_agent_advances_only_once_the_agent_is_revoked(sim, people, shed):
    """The advance seals the next key to people only: revoking the person while the agent holds
    a grant is refused before anything changes; revoking the agent advances the key, and what
    is written afterwards is under keys the agent never received."""
    ada, mark = people[EMAIL], people[MARK]
    project, hinges, _ = shed
    _, agent = agent_made_on(ada)
    to_mark = share(sim, ada, project, MARK)
    to_agent = ada.applied("share", "project", project, "--member-agent", agent["id"], "--role", "editor")
    sim.clear_requests()
    assert ada.refused("share", "revoke", to_mark["id"], "--yes") == (
        f"live grant {to_agent['id']} is not a human recipient; refusing to advance a partial roster; the "
        f"revocation stopped before anything changed: grant {to_mark['id']} was not deleted, so {MARK} keeps "
        f"access to project {project} until the revocation completes. Once that is resolved, revoke grant "
        f"{to_mark['id']} again to complete it")
    sent_nothing(sim)

    assert ada.applied("share", "revoke", to_agent["id"], "--yes")["keyEpoch"] == 1
    after = ada.applied("task", "add", "--project", project, input="After the helper left\n")
    assert titles(mark, project) == ["After the helper left", "Oil the hinges", "Start with the door"]
    # The agent sees the project no more, and no key it was given opens what came after.
    assert agent_json(ada, agent, "project", "list") == [] and listed_titles(ada, agent, "--all") == []
    gone = ada.run("--agent", agent["id"], "task", "get", after["id"])
    assert gone.returncode == 4, gone.stderr
    given = {(b["resourceId"], b["epoch"]) for b in sim.blobs(kind="sealedKey") if b.get("member") == agent["id"]}
    assert given == {(project, 0)}
    [wrap] = [b for b in sim.blobs(kind="childWrap", resourceId=after["id"])]
    assert (wrap["parentResourceId"], wrap["parentEpoch"]) == (project, 1)
    assert sim.task(after["id"])["sealedUnder"] == {"key": "resource", "resourceId": after["id"], "epoch": 1}
