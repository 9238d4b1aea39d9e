"""Signing in against the simulator with an independent client: prelogin, derivation, login,
unwrapping, refresh, the human check, key material, sharing keys and agents."""
import base64
import json
import socket

import nacl.bindings
import nacl.utils
import pytest

import reference_client as ref
from reference_client import call, login

EMAIL = "ada@korvella.example"
PASSWORD = "correct horse battery staple"


@pytest.fixture
def account(sim):
    return sim.create_account(EMAIL, PASSWORD)


def tokens_for(sim, email=EMAIL, password=PASSWORD):
    answer = login(sim, email, password)
    assert answer.status == 200, answer.body
    return answer.json()


def test_login_and_unlock_with_an_independent_client(sim, account):
    prelogin = call(sim, "GET", "/api/auth/prelogin?email=ada%40korvella.example").json()
    assert list(prelogin) == ["authSalt", "kdfAlgorithm", "kdfMemLimit", "kdfOpsLimit", "requiresMigration"]
    assert (prelogin["kdfMemLimit"], prelogin["kdfOpsLimit"]) == (65536, 1)
    assert len(ref.b64decode(prelogin["authSalt"])) == 16
    secret = ref.auth_secret(PASSWORD, prelogin)
    assert len(secret) == 64 and secret.startswith("QuorbelLoginPhrase7#") and secret.endswith("=")

    tokens = call(sim, "POST", "/api/auth/login", body={"email": EMAIL, "authSecret": secret}).json()
    assert list(tokens) == ["tokenType", "accessToken", "expiresIn", "refreshToken", "userId"]
    assert tokens["userId"] == account["userId"]
    assert tokens["tokenType"] == "Bearer" and tokens["expiresIn"] == 900

    material = call(sim, "GET", "/api/account/key-material", tokens["accessToken"]).json()
    assert list(material) == ["schemeVersion", "kdfAlgorithm", "kdfMemLimit", "kdfOpsLimit", "saltPw",
                              "wrappedDekPw", "saltRk", "wrappedDekRk", "wrappedX25519Sk"]
    assert len(material["wrappedDekPw"]) == 96 and material["wrappedX25519Sk"] is None
    assert ref.unwrap_dek(material, PASSWORD) == ref.b64decode(account["dek"])


def test_the_auth_secret_differs_from_the_password_key_and_between_passwords(sim, account):
    prelogin = call(sim, "GET", "/api/auth/prelogin?email=ada%40korvella.example").json()
    assert ref.auth_secret(PASSWORD, prelogin) != ref.auth_secret(PASSWORD + "!", prelogin)
    with pytest.raises(Exception):
        ref.unwrap_dek(account["keyMaterial"], PASSWORD + "!")


@pytest.mark.parametrize("email,password", [
    (EMAIL, "wrong password"),
    ("nobody@korvella.example", PASSWORD),
])
def test_bad_credentials_are_refused_with_401(sim, account, email, password):
    answer = login(sim, email, password)
    assert answer.status == 401
    assert answer.json()["status"] == 401


def test_prelogin_of_an_unknown_address_looks_like_a_real_one_and_is_stable(sim, account):
    first = call(sim, "GET", "/api/auth/prelogin?email=ghost%40korvella.example").json()
    again = call(sim, "GET", "/api/auth/prelogin?email=ghost%40korvella.example").json()
    real = call(sim, "GET", "/api/auth/prelogin?email=ada%40korvella.example").json()
    assert first == again
    assert list(first) == list(real) and first["authSalt"] != real["authSalt"]


def test_prelogin_needs_an_email(sim):
    assert call(sim, "GET", "/api/auth/prelogin").status == 400


def test_accounts_keep_their_own_kdf_settings(sim):
    made = sim.create_account(EMAIL, PASSWORD, kdfMemLimit=1024 * 1024, kdfOpsLimit=3)
    prelogin = call(sim, "GET", "/api/auth/prelogin?email=ada%40korvella.example").json()
    assert (prelogin["kdfMemLimit"], prelogin["kdfOpsLimit"]) == (1024 * 1024, 3)
    material = call(sim, "GET", "/api/account/key-material", tokens_for(sim)["accessToken"]).json()
    assert (material["kdfMemLimit"], material["kdfOpsLimit"]) == (1024 * 1024, 3)
    assert ref.unwrap_dek(material, PASSWORD) == ref.b64decode(made["dek"])


@pytest.mark.parametrize("make_header", [
    lambda tokens: {},
    lambda tokens: {"Authorization": "Bearer not-a-token"},
    lambda tokens: {"Authorization": "Basic " + tokens["accessToken"]},
    lambda tokens: {"Authorization": "Bearer " + tokens["refreshToken"]},
])
def test_requests_without_a_valid_access_token_get_401(sim, account, make_header):
    tokens = tokens_for(sim)
    answer = call(sim, "GET", "/api/account/key-material", headers=make_header(tokens))
    assert answer.status == 401
    assert answer.header("WWW-Authenticate").startswith("Bearer")


def test_an_expired_access_token_gets_401_until_refreshed(sim, account):
    tokens = tokens_for(sim)
    assert sim.expire_tokens("access", email=EMAIL) == 1
    assert call(sim, "GET", "/api/account/key-material", tokens["accessToken"]).status == 401

    renewed = call(sim, "POST", "/api/auth/refresh", body={"refreshToken": tokens["refreshToken"]})
    assert renewed.status == 200
    fresh = renewed.json()
    assert fresh["accessToken"] != tokens["accessToken"] and fresh["refreshToken"] != tokens["refreshToken"]
    assert call(sim, "GET", "/api/account/key-material", fresh["accessToken"]).status == 200


def test_a_refresh_token_is_good_for_one_refresh(sim, account):
    tokens = tokens_for(sim)
    assert call(sim, "POST", "/api/auth/refresh", body={"refreshToken": tokens["refreshToken"]}).status == 200
    assert call(sim, "POST", "/api/auth/refresh", body={"refreshToken": tokens["refreshToken"]}).status == 401


def test_refresh_tokens_can_be_kept_when_rotation_is_off(sim, account):
    sim.configure(rotateRefreshTokens=False)
    tokens = tokens_for(sim)
    for _ in range(2):
        assert call(sim, "POST", "/api/auth/refresh", body={"refreshToken": tokens["refreshToken"]}).status == 200


@pytest.mark.parametrize("body", [{}, {"refreshToken": ""}, {"refreshToken": "sim-refresh-unknown"}])
def test_refresh_refuses_missing_or_unknown_tokens(sim, account, body):
    assert call(sim, "POST", "/api/auth/refresh", body=body).status in (400, 401)


def test_an_expired_refresh_token_is_refused(sim, account):
    tokens = tokens_for(sim)
    sim.expire_tokens("refresh")
    assert call(sim, "POST", "/api/auth/refresh", body={"refreshToken": tokens["refreshToken"]}).status == 401


def test_the_token_answer_carries_the_configured_lifetime(sim, account):
    sim.configure(accessTokenTtl=60)
    assert tokens_for(sim)["expiresIn"] == 60


@pytest.mark.parametrize("placement,locate", [
    ("top", lambda doc: doc["challengeUrl"]),
    ("extensions", lambda doc: doc["extensions"]["challengeUrl"]),
])
def test_human_check_demands_a_token_once(sim, account, placement, locate):
    sim.demand_human_check(email=EMAIL, token="tok-123", placement=placement,
                           challengeUrl="https://challenge.korvella.example/c")
    first = login(sim, EMAIL, PASSWORD)
    assert first.status == 403
    assert locate(first.json()) == "https://challenge.korvella.example/c"
    assert login(sim, EMAIL, PASSWORD, turnstile="wrong").status == 403
    assert login(sim, EMAIL, PASSWORD, turnstile="tok-123").status == 200
    assert login(sim, EMAIL, PASSWORD).status == 200  # the check was one-time


def test_a_persistent_human_check_is_asked_on_every_login_and_only_for_its_account(sim, account):
    sim.create_account("other@korvella.example", PASSWORD)
    sim.demand_human_check(email=EMAIL, token="tok", persistent=True)
    for _ in range(2):
        assert login(sim, EMAIL, PASSWORD).status == 403
        assert login(sim, EMAIL, PASSWORD, turnstile="tok").status == 200
    assert login(sim, "other@korvella.example", PASSWORD).status == 200


def test_passing_the_human_check_with_a_wrong_password_still_gets_401(sim, account):
    sim.demand_human_check(token="tok")
    assert login(sim, EMAIL, "nope", turnstile="tok").status == 401


def test_two_human_check_headers_are_not_accepted(sim, account):
    sim.demand_human_check(token="tok")
    prelogin = call(sim, "GET", "/api/auth/prelogin?email=ada%40korvella.example").json()
    body = ('{"email":"%s","authSecret":"%s"}' % (EMAIL, ref.auth_secret(PASSWORD, prelogin))).encode()
    raw = (b"POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
           b"X-Turnstile-Token: tok\r\nX-Turnstile-Token: tok\r\nConnection: close\r\n"
           b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    with socket.create_connection((sim.host, sim.port)) as s:
        s.sendall(raw)
        assert s.recv(64).startswith(b"HTTP/1.1 403")


def test_key_material_put_stores_a_new_identity_and_answers_the_record(sim, account):
    tokens = tokens_for(sim)
    material = call(sim, "GET", "/api/account/key-material", tokens["accessToken"]).json()
    dek = ref.unwrap_dek(material, PASSWORD)
    blob, nonce = nacl.utils.random(96), nacl.utils.random(24)
    wrapped = base64.b64encode(nonce + nacl.bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(
        blob, b"", nonce, dek)).decode()
    sent = dict(material, wrappedX25519Sk=wrapped)
    answer = call(sim, "PUT", "/api/account/key-material", tokens["accessToken"], body=sent)
    assert answer.status == 200 and answer.json() == sent
    assert call(sim, "GET", "/api/account/key-material", tokens["accessToken"]).json() == sent


@pytest.mark.parametrize("change", [
    {"wrappedDekPw": "not base64!"},
    {"saltPw": "AAAA"[:3]},
    {"kdfAlgorithm": 256},
    {"kdfOpsLimit": True},
    {"schemeVersion": "1"},
    {"saltRk": None},
])
def test_key_material_put_refuses_malformed_records(sim, account, change):
    tokens = tokens_for(sim)
    material = call(sim, "GET", "/api/account/key-material", tokens["accessToken"]).json()
    answer = call(sim, "PUT", "/api/account/key-material", tokens["accessToken"], body=dict(material, **change))
    assert answer.status == 400
    assert call(sim, "GET", "/api/account/key-material", tokens["accessToken"]).json() == material


def test_key_material_put_needs_the_identity_key_even_when_null(sim, account):
    tokens = tokens_for(sim)
    material = call(sim, "GET", "/api/account/key-material", tokens["accessToken"]).json()
    del material["wrappedX25519Sk"]
    assert call(sim, "PUT", "/api/account/key-material", tokens["accessToken"], body=material).status == 400


def test_an_account_made_with_an_identity_publishes_its_keys(sim):
    made = sim.create_account(EMAIL, PASSWORD, sharingIdentity=True)
    tokens = tokens_for(sim)
    material = call(sim, "GET", "/api/account/key-material", tokens["accessToken"]).json()
    assert len(material["wrappedX25519Sk"]) == 184
    published = call(sim, "GET", "/api/sharing/keys/mine", tokens["accessToken"]).json()
    assert list(published) == ["userId", "id", "x25519PublicKey", "ed25519PublicKey", "signature",
                               "previousKeyId", "createdAt"]
    dek = ref.unwrap_dek(material, PASSWORD)
    assert ref.unwrap_identity(material, dek) == (published["x25519PublicKey"], published["ed25519PublicKey"])
    assert published["userId"] == made["userId"]


def test_publishing_sharing_keys(sim, account):
    tokens = tokens_for(sim)
    assert call(sim, "GET", "/api/sharing/keys/mine", tokens["accessToken"]).status == 404
    keys = {"x25519PublicKey": base64.b64encode(b"x" * 32).decode(),
            "ed25519PublicKey": base64.b64encode(b"e" * 32).decode()}
    first = call(sim, "PUT", "/api/sharing/keys", tokens["accessToken"], body=keys).json()
    assert first["previousKeyId"] is None and first["signature"] is None
    assert call(sim, "GET", "/api/sharing/keys/mine", tokens["accessToken"]).json() == first
    second = call(sim, "PUT", "/api/sharing/keys", tokens["accessToken"], body=keys).json()
    assert second["previousKeyId"] == first["id"] and second["id"] != first["id"]
    looked_up = call(sim, "GET", "/api/sharing/keys/lookup?email=ada%40korvella.example", tokens["accessToken"])
    assert looked_up.json() == second


@pytest.mark.parametrize("keys", [
    {"x25519PublicKey": "eHh4", "ed25519PublicKey": "ZWVl"},
    {"x25519PublicKey": base64.b64encode(b"x" * 31).decode(),
     "ed25519PublicKey": base64.b64encode(b"e" * 32).decode()},
    {"x25519PublicKey": base64.b64encode(b"x" * 32).decode()},
])
def test_publishing_refuses_keys_that_are_not_32_bytes_of_base64(sim, account, keys):
    tokens = tokens_for(sim)
    assert call(sim, "PUT", "/api/sharing/keys", tokens["accessToken"], body=keys).status == 400
    assert call(sim, "GET", "/api/sharing/keys/mine", tokens["accessToken"]).status == 404


def test_an_agent_opens_the_account_key_sealed_to_it(sim, account):
    agent = sim.create_agent(EMAIL, name="helper")
    bundle = json.loads(agent["keyBundle"])
    assert list(bundle) == ["ed25519Sk", "x25519Sk"] and all(len(v) == 44 for v in bundle.values())
    answer = call(sim, "GET", "/api/agents/me/sealed-dek", agent["token"])
    assert answer.status == 200 and list(answer.json()) == ["sealedDek"]
    dek = ref.open_sealed_box(answer.json()["sealedDek"], ref.b64decode(bundle["x25519Sk"]))
    assert dek == ref.b64decode(account["dek"])
    name = ref.open_sealed_blob(agent["agent"]["encryptedContent"], dek, "agent:" + agent["agent"]["id"])
    assert name == {"name": "helper"}
    assert call(sim, "GET", "/api/account/key-material", agent["token"]).status == 200


def test_an_agent_without_the_account_key(sim, account):
    agent = sim.create_agent(EMAIL, sealDek=False)
    assert call(sim, "GET", "/api/agents/me/sealed-dek", agent["token"]).status == 404
    assert call(sim, "GET", "/api/account/key-material", agent["token"]).status == 403


@pytest.mark.parametrize("method,path,who,status", [
    ("GET", "/api/agents/me/sealed-dek", "account", 403),
    ("GET", "/api/sharing/keys/mine", "agent", 403),
    ("PUT", "/api/account/key-material", "agent", 403),
])
def test_endpoints_refuse_the_wrong_kind_of_principal(sim, account, method, path, who, status):
    token = tokens_for(sim)["accessToken"] if who == "account" else sim.create_agent(EMAIL)["token"]
    body = {} if method == "PUT" else None
    assert call(sim, method, path, token, body=body).status == status


def test_expired_agent_tokens_get_401(sim, account):
    agent = sim.create_agent(EMAIL)
    sim.expire_tokens("agent")
    assert call(sim, "GET", "/api/agents/me/sealed-dek", agent["token"]).status == 401


def test_the_client_version_answer_follows_the_control_setting(sim):
    assert call(sim, "GET", "/api/meta/client").json() == {"current": "0.0.0", "minimum": "0.0.0"}
    sim.set_client_version("0.2.0", "v0.1.70-beta+7")
    assert call(sim, "GET", "/api/meta/client").json() == {"current": "0.2.0", "minimum": "v0.1.70-beta+7"}
