"""Someone who has only ever logged in can be shared with at once: `korvella auth login`, and the
account start of `korvella-mcp`, publish the account's sharing key when the service holds none,
so the owner's share finds it and the newcomer reads what was shared. Ada and two newcomers,
each from a configuration folder of their own; the newcomers' accounts start with no sharing
identity at all, as an account made on the web before it ever unlocked."""
import json
import subprocess

import pytest

from auth_support import kv  # noqa: F401
from conftest import KORVELLA_MCP
from share_support import PASSWORD, Person

ADA, NEW, LATER = "ada@korvella.example", "new@korvella.example", "later@korvella.example"


@pytest.fixture
def ada(sim, kv, tmp_path):
    return Person(sim, kv, tmp_path, ADA)


def newcomer_env(tmp_path, email):
    return {"KORVELLA_CONFIG_DIR": str(tmp_path / email.split("@")[0]), "KORVELLA_EMAIL": email,
            "KORVELLA_PASSWORD": PASSWORD}


def shared_task(sim, ada, title):
    [task] = sim.add_tasks(ADA, tasks=[{"content": {"title": title}}])
    return task


# A host that starts the server, says hello, and closes its end.
HANDSHAKE = "".join(json.dumps(m) + "\n" for m in (
    {"jsonrpc": "2.0", "id": 1, "method": "initialize",
     "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "t", "version": "1"}}},
    {"jsonrpc": "2.0", "method": "notifications/initialized"}))


def serve_once(env):
    return subprocess.run([KORVELLA_MCP], input=HANDSHAKE, env=env, capture_output=True, text=True, timeout=60)


def accepted_read(kv, env, grant, task_id):
    accepted = kv.korvella("share", "accept", grant["id"], extra_env=env)
    assert accepted.returncode == 0, accepted.stderr
    read = kv.korvella("--json", "task", "get", task_id, extra_env=env)
    assert read.returncode == 0, read.stderr
    return json.loads(read.stdout)["title"]


def test_a_newcomer_who_logged_in_is_shared_with_at_once_and_reads_it(sim, kv, tmp_path, ada):
    sim.create_account(NEW, PASSWORD)
    task = shared_task(sim, ada, "Welcome aboard")
    # Before the newcomer's first login the share has nobody to seal to.
    refused = ada.run("share", "task", task["id"], NEW)
    assert (refused.returncode, refused.stderr) == (1, (
        f"korvella: refused: no Korvella account with a published sharing key for {NEW}; they must sign in (and "
        "unlock) at least once so their key is published\n"))

    env = newcomer_env(tmp_path, NEW)
    login = kv.korvella("auth", "login", "--email", NEW, input=PASSWORD + "\n", extra_env=env)
    assert (login.returncode, login.stderr) == (0, ""), login.stderr
    published = sim.account(NEW)["publicKey"]
    assert published and sim.account(NEW)["keyMaterial"]["wrappedX25519Sk"]

    grant = ada.applied("share", "task", task["id"], NEW, "--role", "viewer")
    assert accepted_read(kv, env, grant, task["id"]) == "Welcome aboard"
    # A later login keeps the key it published.
    kv.korvella("auth", "login", "--email", NEW, input=PASSWORD + "\n", extra_env=env)
    assert sim.account(NEW)["publicKey"] == published


def test_the_mcp_servers_account_start_publishes_the_key_too(sim, kv, tmp_path, ada):
    sim.create_account(LATER, PASSWORD)
    env = dict(kv.env, **newcomer_env(tmp_path, LATER))
    started = serve_once(env)
    assert started.returncode == 0, started.stderr
    lines = started.stderr.splitlines()
    assert lines[0].startswith(f"korvella-mcp ") and lines[0].endswith(f": logging in as {LATER} at {sim.url} \u2026")
    assert lines[1] == "korvella-mcp: vault unlocked; serving MCP over stdio (read + write)."
    assert sim.account(LATER)["publicKey"]

    task = shared_task(sim, ada, "Read me over MCP")
    grant = ada.applied("share", "task", task["id"], LATER)
    assert accepted_read(kv, newcomer_env(tmp_path, LATER), grant, task["id"]) == "Read me over MCP"

    # A failure to publish does not stop the server; it says so and serves.
    sim.create_account(NEW, PASSWORD)
    sim.add_fault("/api/sharing/keys", method="PUT", status=503, body="keys down")
    env = dict(kv.env, **newcomer_env(tmp_path, NEW))
    served = serve_once(env)
    assert served.returncode == 0, served.stderr
    assert served.stderr.splitlines()[1:] == [
        "korvella: could not publish this account's sharing key (api error 503: keys down); others cannot share "
        "with it until a later login or share publishes it",
        "korvella-mcp: vault unlocked; serving MCP over stdio (read + write)."]
    assert sim.account(NEW)["publicKey"] is None
