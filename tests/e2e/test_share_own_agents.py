"""Sharing with one's own agents. The service lists every agent's key, so it could list one of
its own. Where this machine made the agent, the agent's key bundle tells; an agent made on the
user's other machine is pinned by its id on the first seal here, marked first seen, and a key
the service lists for it later in place of the pinned one is refused before anything is sent.
The agent then runs and reads on the machine that made it."""
import json
import os

import pytest

from auth_support import kv  # noqa: F401
from task_cli_support import EMAIL
from trust_support import MARK, fingerprint, launch, people, pin_way_back, sent_nothing  # noqa: F401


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
    assert [t["title"] for t in json.loads(listed.stdout)] == ["For the helper"]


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
