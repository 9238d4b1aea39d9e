"""The account profile and the agent listing, read with an independent client."""
import pytest

from reference_client import call, login

EMAIL = "ada@korvella.example"
PASSWORD = "correct horse battery staple"


@pytest.fixture
def token(sim):
    sim.create_account(EMAIL, PASSWORD)
    sim.create_account("bob@korvella.example", PASSWORD)
    return login(sim, EMAIL, PASSWORD).json()["accessToken"]


def test_the_profile_holds_the_plaintext_account_metadata(sim, token):
    profile = call(sim, "GET", "/api/account/profile", token).json()
    assert profile == {"email": EMAIL, "displayName": None, "effectiveDisplayName": "ada",
                       "inboundSharePolicy": "Anyone"}
    assert call(sim, "GET", "/api/account/profile").status == 401


def test_agents_are_listed_per_account_and_revoked_ones_only_when_asked(sim, token):
    active = sim.create_agent(EMAIL, name="a")["agent"]
    revoked = sim.create_agent(EMAIL, revoked=True)["agent"]
    sim.create_agent("bob@korvella.example")
    listed = call(sim, "GET", "/api/agents", token).json()
    assert [a["id"] for a in listed] == [active["id"]]
    everything = call(sim, "GET", "/api/agents?includeRevoked=true", token).json()
    assert [a["id"] for a in everything] == [active["id"], revoked["id"]]
    assert everything[1]["revokedAt"] is not None
    assert call(sim, "GET", "/api/agents?includeRevoked=yes", token).status == 400
    assert call(sim, "GET", "/api/agents", sim.create_agent(EMAIL)["token"]).status == 403  # the account's only
