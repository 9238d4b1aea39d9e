"""The control endpoints: their checks, and what reset and the settings do."""
import json

import pytest

from korvella_sim.client import ControlError
from reference_client import call, login

EMAIL = "carl@korvella.example"


def test_a_created_account_comes_back_with_its_key_material_and_no_secrets(sim):
    made = sim.create_account(EMAIL, "pw")
    shown = sim.account(EMAIL)
    assert "dek" in made and "dek" not in shown
    assert shown["keyMaterial"] == made["keyMaterial"] and shown["userId"] == made["userId"]
    assert shown["publicKey"] is None and shown["agents"] == [] and shown["taskCount"] == 0


def test_an_account_with_an_identity_returns_its_secrets_once(sim):
    made = sim.create_account(EMAIL, "pw", sharingIdentity=True)
    assert {"x25519Sk", "ed25519Sk"} <= set(made)
    assert sim.account(EMAIL)["publicKey"]["userId"] == made["userId"]


@pytest.mark.parametrize("body,status", [
    ({"password": "pw"}, 400),
    ({"email": EMAIL}, 400),
    ({"email": EMAIL, "password": "pw", "kdfMemLimit": 8191}, 400),
    ({"email": EMAIL, "password": "pw", "kdfOpsLimit": 0}, 400),
])
def test_account_creation_is_checked(sim, body, status):
    with pytest.raises(ControlError) as failed:
        sim.control("POST", "/accounts", body)
    assert failed.value.status == status


def test_an_address_is_one_account_whatever_its_letter_case(sim):
    sim.create_account(EMAIL, "pw")
    with pytest.raises(ControlError) as failed:
        sim.create_account(EMAIL.upper(), "pw")
    assert failed.value.status == 409
    assert login(sim, EMAIL.upper(), "pw").status == 200


def test_unknown_accounts_are_404(sim):
    for attempt in (lambda: sim.account("no@korvella.example"),
                    lambda: sim.create_agent("no@korvella.example"),
                    lambda: sim.add_tasks("no@korvella.example", count=1)):
        with pytest.raises(ControlError) as failed:
            attempt()
        assert failed.value.status == 404


def test_reset_empties_the_service(sim):
    sim.create_account(EMAIL, "pw")
    sim.add_fault("/api/meta/client", status=500)
    sim.set_client_version("9.9.9", "9.9.9")
    call(sim, "GET", "/api/auth/prelogin?email=x")
    sim.reset()
    assert sim.faults() == [] and sim.requests() == []
    assert call(sim, "GET", "/api/meta/client").json() == {"current": "0.0.0", "minimum": "0.0.0"}
    with pytest.raises(ControlError):
        sim.account(EMAIL)


def test_expiring_tokens_by_kind_and_account(sim):
    sim.create_account(EMAIL, "pw")
    sim.create_account("dora@korvella.example", "pw")
    mine = login(sim, EMAIL, "pw").json()
    theirs = login(sim, "dora@korvella.example", "pw").json()
    assert sim.expire_tokens("access", email=EMAIL) == 1
    assert call(sim, "GET", "/api/account/key-material", mine["accessToken"]).status == 401
    assert call(sim, "GET", "/api/account/key-material", theirs["accessToken"]).status == 200
    assert sim.expire_tokens("all") == 4


def test_settings_are_checked(sim):
    for settings in ({"bogus": 1}, {"accessTokenTtl": -1}, {"maxPageSize": 0}, {"rotateRefreshTokens": 1},
                     {"today": "June 8"}):
        with pytest.raises(ControlError):
            sim.configure(**settings)
    assert sim.configure(maxPageSize=None)["maxPageSize"] is None


@pytest.mark.parametrize("body", [{"placement": "middle"}, {"token": 5}])
def test_human_check_demands_are_checked(sim, body):
    with pytest.raises(ControlError):
        sim.demand_human_check(**body)


def test_clearing_human_check_demands(sim):
    sim.create_account(EMAIL, "pw")
    sim.demand_human_check(persistent=True)
    assert login(sim, EMAIL, "pw").status == 403
    sim.control("DELETE", "/human-check")
    assert login(sim, EMAIL, "pw").status == 200


def test_control_bodies_must_be_json_objects(sim):
    for body in (b"[1]", b"{", b"\xff"):
        assert sim.raw("POST", "/__sim/accounts", body)[0] == 400


def test_no_internal_errors_are_recorded_for_garbage(sim):
    for body in (b"\x00\xff", b"{}", b"[]", b"null"):
        sim.raw("POST", "/api/auth/login", body, {"Content-Type": "application/json"})
        sim.raw("PUT", "/api/sharing/keys", body, {"Content-Type": "application/json"})
    sim.raw("GET", "/api/auth/prelogin?email=%ff")
    sim.raw("GET", "/api/tasks/%ff")
    assert sim.errors() == []
    assert json.loads(sim.raw("GET", "/__sim/health")[2]) == {"ok": True}
