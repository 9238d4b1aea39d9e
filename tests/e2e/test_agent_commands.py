"""The agent commands against the simulator: an agent made on this device (keys kept here,
public halves and the sealed name sent), renamed, revoked, deleted, given tokens and the
account key, and run as; with the refusals, dry runs and local entries of each."""
import base64
import json

import nacl.public
import nacl.signing
import pytest

from auth_support import EMAIL, PASSWORD, bearer, kv, paths, store  # noqa: F401

KEY_SERVICE, TOKEN_SERVICE = "korvella-cli-agent", "korvella-cli-agent-token"
NOT_A_TTY = ("korvella: configuration error: refusing a destructive operation without --yes (stdin is not a TTY); "
             "pass --yes to confirm\n")


def b64(text):
    return base64.b64decode(text, validate=True)


def entry(agent_id):
    return f"{EMAIL}#{agent_id}"


@pytest.fixture
def account(sim):
    """An account with a sharing identity, so it can share with its agents."""
    return sim.create_account(EMAIL, PASSWORD, sharingIdentity=True)


@pytest.fixture
def logged_in(sim, account, kv):
    kv.login()
    sim.clear_requests()


def add_agent(kv, name="Research bot"):
    r = kv.korvella("agent", "add", input=name + "\n")
    assert r.returncode == 0, r.stderr
    assert r.stderr == "applied.\n"
    return json.loads(r.stdout)


def writes(sim):
    return [(m, p) for m, p in paths(sim.requests()) if m != "GET"]


def test_add_keeps_the_secrets_here_and_publishes_their_public_keys(sim, account, kv, store, logged_in):
    r = kv.korvella("agent", "add", input="Research bot\nthe rest is dropped\n")
    assert r.returncode == 0, r.stderr
    view = json.loads(r.stdout)
    assert list(view) == ["createdAt", "ed25519PublicKey", "id", "name", "revokedAt", "x25519PublicKey"]
    assert (view["name"], view["revokedAt"], view["id"][14]) == ("Research bot", None, "7")
    bundle = json.loads(store.get(KEY_SERVICE, entry(view["id"])))
    assert sorted(bundle) == ["ed25519Sk", "x25519Sk"]
    x_secret, ed_seed = b64(bundle["x25519Sk"]), b64(bundle["ed25519Sk"])
    assert bytes(nacl.public.PrivateKey(x_secret).public_key) == b64(view["x25519PublicKey"])
    assert bytes(nacl.signing.SigningKey(ed_seed).verify_key) == b64(view["ed25519PublicKey"])
    # Neither secret travelled; the name went sealed under the account key, bound to the agent.
    for secret in (bundle["x25519Sk"], bundle["ed25519Sk"], "Research bot"):
        assert not sim.plaintext_sent(secret)["found"], secret
    [sealed] = sim.blobs(path="/api/agents", field="encryptedContent")
    assert (sealed["binding"], sealed["scheme"], sealed["opened"]) == (f"agent:{view['id']}", 2, True)
    assert json.loads(sealed["plaintext"]) == {"name": "Research bot"}
    assert sim.agent(view["id"])["record"]["x25519PublicKey"] == view["x25519PublicKey"]


def test_two_adds_make_two_agents(sim, kv, logged_in):
    first, second = add_agent(kv, "Twin"), add_agent(kv, "Twin")
    assert first["id"] != second["id"]
    r = kv.korvella("agent", "list")
    assert sorted(r.stdout.splitlines()) == sorted(f"Twin  [active]  {a['id']}" for a in (first, second))
    assert r.stderr == "2 agent(s)\n"


def test_add_dry_run_needs_the_name_and_sends_nothing(sim, kv, store, logged_in):
    r = kv.korvella("agent", "add", "--dry-run", input="Scout\n")
    assert (r.returncode, json.loads(r.stdout)) == (0, {"name": "Scout"})
    assert r.stderr == "[dry-run] create_agent \u2014 not applied (re-run without --dry-run to apply):\n"
    assert sim.requests() == []
    r = kv.korvella("agent", "add", "--dry-run", input="")
    assert r.returncode == 6 and r.stdout == ""


def test_add_whose_key_cannot_be_stored_fails_after_the_service_made_it(sim, kv, logged_in):
    # No credential store at all: the session comes from the password in the environment.
    r = kv.korvella("--email", EMAIL, "agent", "add", input="Orphan\n",
                    extra_env={"KORVELLA_CREDENTIAL_STORE": "none", "KORVELLA_PASSWORD": PASSWORD})
    assert (r.returncode, r.stdout) == (6, ""), r.stderr
    assert r.stderr.startswith("korvella: configuration error: agent key storage failed: ")
    assert len(sim.account(EMAIL)["agents"]) == 1


def test_list_sorts_by_name_and_shows_revoked_only_on_request(sim, kv, logged_in):
    made = {name: sim.create_agent(EMAIL, name=name)["agent"]["id"] for name in ("carol ", "Bob", " alice")}
    untitled = sim.create_agent(EMAIL)["agent"]["id"]
    retired = sim.create_agent(EMAIL, name="Aaron", revoked=True)["agent"]["id"]
    r = kv.korvella("agent", "list", "--sort", "name")
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == [f" alice  [active]  {made[' alice']}", f"Bob  [active]  {made['Bob']}",
                                     f"carol   [active]  {made['carol ']}", f"Untitled  [active]  {untitled}"]
    r = kv.korvella("agent", "list", "--include-revoked", "--json", "--sort", "name")
    rows = json.loads(r.stdout)
    assert [(a["id"], a["revokedAt"] is not None) for a in rows][0] == (retired, True)
    assert ("GET", "/api/agents") in paths(sim.requests())
    assert "includeRevoked=true" in sim.requests(path="/api/agents")[-1]["query"]
    assert kv.korvella("agent", "list", "--quiet").stdout == "4\n"
    r = kv.korvella("agent", "list", "--sort", "created")
    assert r.returncode == 2


def test_rename_reseals_only_the_name_and_shows_what_the_service_holds(sim, kv, logged_in):
    agent = add_agent(kv, "Old name")
    r = kv.korvella("agent", "rename", agent["id"], "--dry-run", input="New name\n")
    assert json.loads(r.stdout) == {"currentName": "Old name", "id": agent["id"], "proposedName": "New name"}
    assert writes(sim) == [("POST", "/api/agents")]
    r = kv.korvella("agent", "rename", agent["id"], input="New name\n")
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout)["name"] == "New name"
    [sealed] = sim.blobs(path=f"/api/agents/{agent['id']}/reseal")
    assert (sealed["binding"], json.loads(sealed["plaintext"])) == (f"agent:{agent['id']}", {"name": "New name"})


def test_rename_of_an_unknown_agent_is_refused_after_one_listing(sim, kv, logged_in):
    for extra in ([], ["--dry-run"]):
        sim.clear_requests()
        r = kv.korvella("agent", "rename", "no-such-agent", *extra, input="Name\n")
        assert (r.returncode, r.stdout) == (1, "")
        assert r.stderr == "korvella: refused: no agent no-such-agent you own (run `korvella agent list`)\n"
        assert paths(sim.requests())[-1] == ("GET", "/api/agents")
        assert len(sim.requests(path="/api/agents")) == 1


def test_revoke_clears_the_key_keeps_the_token_and_needs_no_yes(sim, kv, store, logged_in):
    agent = add_agent(kv)
    assert kv.korvella("agent", "token", "issue", agent["id"]).returncode == 0
    r = kv.korvella("agent", "revoke", agent["id"])
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout)["revokedAt"] is not None
    assert store.get(KEY_SERVICE, entry(agent["id"])) is None
    assert store.get(TOKEN_SERVICE, entry(agent["id"])) is not None
    r = kv.korvella("agent", "revoke", agent["id"], "--dry-run")
    assert json.loads(r.stdout)["note"].startswith("Retires the agent (kill switch)")


def test_rm_needs_yes_when_piped_and_clears_both_entries(sim, kv, store, logged_in):
    agent = add_agent(kv)
    assert kv.korvella("agent", "token", "issue", agent["id"]).returncode == 0
    r = kv.korvella("agent", "rm", agent["id"])
    assert (r.returncode, r.stderr) == (6, NOT_A_TTY)
    r = kv.korvella("agent", "rm", agent["id"], "--dry-run")
    assert json.loads(r.stdout) == {"id": agent["id"], "note": "Permanently deletes the agent principal row."}
    assert ("DELETE", f"/api/agents/{agent['id']}") not in paths(sim.requests())
    r = kv.korvella("agent", "rm", agent["id"], "--yes")
    assert (r.returncode, json.loads(r.stdout)) == (0, {"deleted": True, "id": agent["id"]})
    assert store.get(KEY_SERVICE, entry(agent["id"])) is None
    assert store.get(TOKEN_SERVICE, entry(agent["id"])) is None
    assert sim.account(EMAIL)["agents"] == []


def test_token_issue_stores_the_secret_unprinted_and_revoke_removes_it(sim, kv, store, logged_in):
    agent = add_agent(kv)
    r = kv.korvella("agent", "token", "issue", agent["id"], "--dry-run")
    assert json.loads(r.stdout) == {"agentId": agent["id"]}
    assert store.get(TOKEN_SERVICE, entry(agent["id"])) is None
    first = json.loads(kv.korvella("agent", "token", "issue", agent["id"]).stdout)
    second = json.loads(kv.korvella("agent", "token", "issue", agent["id"]).stdout)
    assert list(second) == ["agentId", "createdAt", "id", "storedLocally"] and second["storedLocally"] is True
    issued = [q["body"] for q in sim.requests(path=f"/api/agents/{agent['id']}/tokens")]
    assert issued == ["", ""]  # both requests carried no body
    kept = store.get(TOKEN_SERVICE, entry(agent["id"]))
    assert kept.startswith("sim-agent-") and kept not in first.values() and kept not in second.values()
    r = kv.korvella("agent", "token", "list", agent["id"])
    assert sorted(r.stdout.splitlines()) == sorted(f"{t['id']}  ({t['createdAt']})" for t in (first, second))
    assert r.stderr == "2 token(s)\n"
    # Revoking the first token still drops the one kept here, which is the second.
    r = kv.korvella("agent", "token", "revoke", agent["id"], first["id"])
    assert (r.returncode, json.loads(r.stdout)) == (0, {"id": first["id"], "revoked": True})
    assert store.get(TOKEN_SERVICE, entry(agent["id"])) is None
    assert [t["revoked"] for t in sim.agent(agent["id"])["tokens"]] == [True, False]
    r = kv.korvella("agent", "token", "list", "unknown-agent")
    assert r.returncode == 4


def test_seal_dek_gives_the_agent_the_account_key_and_clear_dek_takes_it_away(sim, account, kv, store, logged_in):
    agent = add_agent(kv)
    r = kv.korvella("agent", "seal-dek", agent["id"])
    assert (r.returncode, r.stderr) == (6, NOT_A_TTY)
    assert ("POST", f"/api/agents/{agent['id']}/seal-dek") not in paths(sim.requests())
    r = kv.korvella("agent", "seal-dek", agent["id"], "--dry-run")
    assert json.loads(r.stdout)["agentId"] == agent["id"]
    r = kv.korvella("agent", "seal-dek", agent["id"], "--yes")
    assert (r.returncode, json.loads(r.stdout)) == (0, {"agentId": agent["id"], "fullAccess": True})
    secret = b64(json.loads(store.get(KEY_SERVICE, entry(agent["id"])))["x25519Sk"])
    sealed = b64(sim.agent(agent["id"])["sealedDek"])
    assert nacl.public.SealedBox(nacl.public.PrivateKey(secret)).decrypt(sealed) == b64(account["dek"])
    r = kv.korvella("agent", "clear-dek", agent["id"])
    assert (r.returncode, json.loads(r.stdout)) == (0, {"agentId": agent["id"], "fullAccess": False})
    assert sim.agent(agent["id"])["sealedDek"] is None


def test_seal_dek_refuses_a_published_key_that_is_not_the_local_agents(sim, kv, logged_in):
    agent = add_agent(kv)
    other = bytes(nacl.public.PrivateKey.generate().public_key)
    sim.control("PUT", f"/agents/{agent['id']}/x25519-public-key", {"x25519PublicKey": base64.b64encode(other).decode()})
    r = kv.korvella("agent", "seal-dek", agent["id"], "--yes")
    assert (r.returncode, r.stdout) == (1, "")
    assert "refusing to seal the account key to it" in r.stderr
    assert ("POST", f"/api/agents/{agent['id']}/seal-dek") not in paths(sim.requests())


def test_seal_dek_to_an_unknown_or_revoked_agent_is_refused(sim, kv, logged_in):
    retired = sim.create_agent(EMAIL, revoked=True, sealDek=False)["agent"]["id"]
    for agent_id in ("nobody", retired):
        r = kv.korvella("agent", "seal-dek", agent_id, "--yes")
        assert r.stderr == f"korvella: refused: no active agent {agent_id} you own (run `korvella agent list`)\n"
        assert r.returncode == 1


def test_an_agent_made_here_runs_with_its_token_until_revoked(sim, kv, store, logged_in):
    agent = add_agent(kv, "Reader")
    assert kv.korvella("agent", "token", "issue", agent["id"]).returncode == 0
    tasks = sim.add_tasks(EMAIL, tasks=[{"keyMode": "own", "content": {"title": "Shared with the bot"}},
                                        {"content": {"title": "Private"}}])
    sim.share_task(EMAIL, tasks[0]["id"], [{"agent": agent["id"], "role": "viewer", "status": "accepted"}])
    sim.clear_requests()
    r = kv.probe("--agent", agent["id"], "--list-tasks", drop_env=("KORVELLA_PASSWORD",))
    assert r.returncode == 0, r.stderr
    assert [line for line in r.stdout.splitlines() if line.startswith("task: ")] == [f"task: {tasks[0]['id']}"]
    token = store.get(TOKEN_SERVICE, entry(agent["id"]))
    assert {bearer(q) for q in sim.requests() if q["path"].startswith("/api/") and q["path"] != "/api/meta/client"} \
        == {token}
    bundle = store.get(KEY_SERVICE, entry(agent["id"]))
    assert kv.korvella("agent", "revoke", agent["id"]).returncode == 0
    # With the key put back, the service itself turns the revoked agent away.
    store.put(KEY_SERVICE, entry(agent["id"]), bundle)
    r = kv.probe("--agent", agent["id"], "--list-tasks")
    assert r.returncode != 0 and "api error 401" in r.stderr, r.stderr


def test_korvella_runs_as_the_agent_and_reads_only_what_was_shared_until_revoked(sim, kv, store, logged_in):
    agent = add_agent(kv, "Reader")
    assert kv.korvella("agent", "token", "issue", agent["id"]).returncode == 0
    shared, private = sim.add_tasks(EMAIL, tasks=[{"keyMode": "own", "content": {"title": "For the bot"}},
                                                  {"content": {"title": "Mine alone"}}])
    sim.share_task(EMAIL, shared["id"], [{"agent": agent["id"], "role": "viewer", "status": "accepted"}])
    sim.clear_requests()
    as_agent = ("--agent", agent["id"])
    r = kv.korvella("task", "get", shared["id"], "--json", *as_agent, drop_env=("KORVELLA_PASSWORD",))
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout)["title"] == "For the bot"
    r = kv.korvella("task", "list", "--json", *as_agent)
    assert r.returncode == 0, r.stderr
    assert [t["id"] for t in json.loads(r.stdout)] == [shared["id"]]
    token = store.get(TOKEN_SERVICE, entry(agent["id"]))
    assert {bearer(q) for q in sim.requests() if q["path"].startswith("/api/") and q["path"] != "/api/meta/client"} \
        == {token}
    assert private["id"] not in r.stdout

    bundle = store.get(KEY_SERVICE, entry(agent["id"]))
    assert kv.korvella("agent", "revoke", agent["id"]).returncode == 0
    # Revoking removed the key here; put back, the service itself turns the agent's token away.
    store.put(KEY_SERVICE, entry(agent["id"]), bundle)
    r = kv.korvella("task", "get", shared["id"], *as_agent)
    assert r.returncode != 0 and r.stdout == "" and "api error 401" in r.stderr, r.stderr
