"""Opening a session as an agent: token and key bundle from this device's store, the data key
sealed to the agent by the service, no password and no token cache."""
import pytest

from auth_support import EMAIL, UNAUTHORIZED, account, bearer, kv, paths, probe_fields, store  # noqa: F401

AGENT_ID = "01900000-0000-7000-8000-00000000a9e7"


def install_agent(sim, store, **options):
    made = sim.create_agent(EMAIL, id=AGENT_ID, **options)
    store.put("korvella-cli-agent-token", f"{EMAIL}#{AGENT_ID}", made["token"])
    store.put("korvella-cli-agent", f"{EMAIL}#{AGENT_ID}", made["keyBundle"])
    return made


def test_an_agent_opens_with_its_sealed_data_key_and_no_password(sim, account, kv, store):
    made = install_agent(sim, store)
    r = kv.probe("--email", EMAIL, "--agent", AGENT_ID, drop_env=("KORVELLA_PASSWORD",))
    assert r.returncode == 0, r.stderr
    fields = probe_fields(r.stdout)
    assert (fields["agent"], fields["dek bytes"], fields["key material"]) == ("yes", "32", "yes")
    assert (fields["token type"], fields["expires in"]) == ("Bearer", "0")
    requests = sim.requests()
    assert paths(requests) == [("GET", "/api/meta/client"), ("GET", "/api/agents/me/sealed-dek"),
                               ("GET", "/api/account/key-material")]
    assert bearer(requests[1]) == bearer(requests[2]) == made["token"]
    assert store.token_cache(EMAIL) == (None, [])  # an agent never writes the cache


def test_no_key_sealed_to_the_agent_opens_with_an_empty_key(sim, account, kv, store):
    install_agent(sim, store, sealDek=False)
    r = kv.probe("--email", EMAIL, extra_env={"KORVELLA_AGENT_PROFILE": AGENT_ID})
    assert r.returncode == 0, r.stderr
    fields = probe_fields(r.stdout)
    assert (fields["agent"], fields["dek bytes"], fields["key material"]) == ("yes", "0", "no")
    assert paths(sim.requests())[-1] == ("GET", "/api/agents/me/sealed-dek")


def test_key_material_refused_to_the_agent_still_opens(sim, account, kv, store):
    install_agent(sim, store)
    sim.add_fault("/api/account/key-material", status=403, body="agents may not")
    r = kv.probe("--email", EMAIL, "--agent", AGENT_ID)
    assert r.returncode == 0, r.stderr
    assert probe_fields(r.stdout)["key material"] == "no"


def test_an_agent_session_is_never_renewed(sim, account, kv, store):
    install_agent(sim, store)
    r = kv.probe("--email", EMAIL, "--agent", AGENT_ID, "--refresh")
    assert (r.returncode, r.stderr) == (3, UNAUTHORIZED)
    assert ("POST", "/api/auth/refresh") not in paths(sim.requests())


@pytest.mark.parametrize("missing, message", [
    ("korvella-cli-agent-token",
     f"no local token for agent {AGENT_ID}: run `korvella agent token issue {AGENT_ID}` on this device first"),
    ("korvella-cli-agent",
     f"no local key for agent {AGENT_ID}: an agent can only run on the device it was created on "
     "(`korvella agent add`)"),
])
def test_missing_agent_entries_are_reported_before_any_request(sim, account, kv, store, missing, message):
    install_agent(sim, store)
    store.delete(missing, f"{EMAIL}#{AGENT_ID}")
    sim.clear_requests()
    r = kv.probe("--email", EMAIL, "--agent", AGENT_ID)
    assert (r.returncode, r.stderr) == (6, f"korvella: configuration error: {message}\n")
    assert sim.requests() == []


def test_an_unreadable_bundle_and_a_key_sealed_to_another_agent(sim, account, kv, store):
    install_agent(sim, store)
    store.put("korvella-cli-agent", f"{EMAIL}#{AGENT_ID}", '{"x25519Sk":5}')
    r = kv.probe("--email", EMAIL, "--agent", AGENT_ID)
    assert (r.returncode, r.stderr) == (6, "korvella: configuration error: agent key unreadable: malformed data: "
                                           "agent key bundle missing x25519Sk\n")
    other = sim.create_agent(EMAIL)
    store.put("korvella-cli-agent", f"{EMAIL}#{AGENT_ID}", other["keyBundle"])
    r = kv.probe("--email", EMAIL, "--agent", AGENT_ID)
    assert r.returncode == 6
    assert r.stderr.startswith("korvella: configuration error: could not open the account key sealed to this "
                               "agent: ")


def test_a_rejected_agent_token_is_the_service_error(sim, account, kv, store):
    install_agent(sim, store)
    sim.expire_tokens("agent")
    r = kv.probe("--email", EMAIL, "--agent", AGENT_ID)
    assert r.returncode == 1
    assert r.stderr.startswith("korvella: api error 401: ")
