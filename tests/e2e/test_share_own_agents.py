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
from trust_support import fingerprint, launch, people, sent_nothing  # noqa: F401


def shared_with(sim, device, kind, resource, agent):
    grant = device.applied("share", kind, resource, "--member-agent", agent["id"])
    sim.control("PUT", f"/grants/{grant['id']}/status", {"status": "accepted"})
    return grant


@pytest.fixture
def on_laptop(sim, people):
    """An agent Ada made on her second machine, with a token there: (the laptop, the agent)."""
    laptop = people.second(EMAIL)
    agent = laptop.applied("agent", "add", input="Helper\n")
    issued = laptop.run("agent", "token", "issue", agent["id"])
    assert issued.returncode == 0, issued.stderr
    return laptop, agent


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
    text = (f"the X25519 key the service gives for agent {agent['id']} is not the one this device pinned for that "
            f"agent: pinned {fingerprint(sealing)}, given {fingerprint(service['x25519PublicKey'])}; refusing to "
            f"seal the share's key to it. If the agent really has a new key, remove the line agent:{agent['id']} "
            f"from {ada.file('pinned-peer-keys')} and run the command again")
    for command in (("share", "task", second["id"]), ("share", "project", launch)):
        sim.clear_requests()
        assert ada.refused(*command, "--member-agent", agent["id"]) == text, command
        sent_nothing(sim)
    # The listing put right, the pinned key seals again.
    sim.end_hostile()
    assert shared_with(sim, ada, "task", second["id"], agent)["recipientFirstSeen"] is False
