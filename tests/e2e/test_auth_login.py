"""Logging in, and opening a session from the cached tokens, against the simulator."""
import json
import time

from auth_support import (EMAIL, LOGIN, PASSWORD, UNAUTHORIZED, account, bearer, header, kv,  # noqa: F401
                          paths, probe_fields, store)

LOGGED_IN = "Logged in as {} at {}. Password stored in the OS keychain; session + account cached.\n"


def test_login_sends_the_login_sequence_and_caches_password_tokens_and_profile(sim, account, kv, store):
    r = kv.login()
    assert r.stdout == LOGGED_IN.format(EMAIL, sim.url)
    assert r.stderr == ""

    requests = sim.requests()
    assert paths(requests) == LOGIN
    prelogin, login, _, key_material = requests[1], requests[2], requests[0], requests[3]
    assert prelogin["query"] == "email=ada%40korvella.example"
    sent = json.loads(login["body"])
    assert list(sent) == ["email", "authSecret"] and sent["email"] == EMAIL
    assert PASSWORD not in login["body"]
    for r in requests[:3]:
        assert header(r, "Authorization") == []
    assert header(login, "X-Turnstile-Token") == []

    assert store.get("korvella-mcp", EMAIL) == PASSWORD
    assert json.loads(store.get("korvella-cli-profile", "default")) == {"email": EMAIL, "api_url": sim.url}
    assert store.get("korvella-cli-profile", "default") == json.dumps({"email": EMAIL, "api_url": sim.url},
                                                                       separators=(",", ":"))
    count, chunks = store.token_cache(EMAIL)
    assert count == "1" and len(chunks) == 1
    cached = json.loads(chunks[0])
    assert list(cached) == ["token_type", "access_token", "refresh_token"]
    assert cached["token_type"] == "Bearer"
    assert cached["access_token"] == bearer(key_material)
    assert cached["refresh_token"].startswith("sim-refresh-")
    checked = int(store.get("korvella-cli-version-check", "last-checked-unix"))
    assert abs(checked - time.time()) < 60


def test_a_later_command_opens_from_the_cache_without_logging_in(sim, account, kv, store):
    kv.login()
    cached = json.loads(store.token_cache(EMAIL)[1][0])
    sim.clear_requests()

    r = kv.probe()
    assert r.returncode == 0, r.stderr
    fields = probe_fields(r.stdout)
    assert fields["dek bytes"] == "32" and fields["key material"] == "yes"
    assert fields["token type"] == "Bearer" and fields["expires in"] == "0"
    # The version check ran at login; within six hours it is not asked again.
    requests = sim.requests()
    assert paths(requests) == [("GET", "/api/account/key-material")]
    assert bearer(requests[0]) == cached["access_token"]
    assert json.loads(store.token_cache(EMAIL)[1][0]) == cached


def test_an_expired_access_token_is_renewed_once_and_the_new_tokens_cached(sim, account, kv, store):
    kv.login()
    old = json.loads(store.token_cache(EMAIL)[1][0])
    sim.expire_tokens("access")
    sim.clear_requests()

    r = kv.probe()
    assert r.returncode == 0, r.stderr
    requests = sim.requests()
    assert paths(requests) == [("GET", "/api/account/key-material"), ("POST", "/api/auth/refresh"),
                               ("GET", "/api/account/key-material")]
    assert [q["status"] for q in requests] == [401, 200, 200]
    assert json.loads(requests[1]["body"]) == {"refreshToken": old["refresh_token"]}
    assert header(requests[1], "Authorization") == []
    new = json.loads(store.token_cache(EMAIL)[1][0])
    assert bearer(requests[2]) == new["access_token"] != old["access_token"]
    assert new["refresh_token"] != old["refresh_token"]
    assert probe_fields(r.stdout)["expires in"] == "900"

    sim.clear_requests()
    assert kv.probe().returncode == 0
    assert paths(sim.requests()) == [("GET", "/api/account/key-material")]


def test_a_refused_refresh_token_falls_back_to_the_password_login(sim, account, kv, store):
    kv.login()
    old = json.loads(store.token_cache(EMAIL)[1][0])
    sim.expire_tokens("all")
    sim.clear_requests()

    r = kv.probe()
    assert r.returncode == 0, r.stderr
    assert paths(sim.requests()) == [("GET", "/api/account/key-material"), ("POST", "/api/auth/refresh"),
                                     ("GET", "/api/auth/prelogin"), ("POST", "/api/auth/login"),
                                     ("GET", "/api/account/key-material")]
    new = json.loads(store.token_cache(EMAIL)[1][0])
    assert new["access_token"] != old["access_token"]


def test_a_wrong_password_exits_3_with_the_unlock_message(sim, account, kv, store):
    r = kv.korvella("auth", "login", "--email", EMAIL, input="not the password\n")
    assert (r.returncode, r.stdout, r.stderr) == (3, "", UNAUTHORIZED)
    assert [q["status"] for q in sim.requests(path="/api/auth/login")] == [401]
    assert store.get("korvella-mcp", EMAIL) is None
    assert store.token_cache(EMAIL) == (None, [])
    assert store.get("korvella-cli-profile", "default") is None

    # With a valid cache, the cached attempt fails at the unwrap and the login is refused.
    kv.login()
    sim.clear_requests()
    r = kv.probe(extra_env={"KORVELLA_PASSWORD": "not the password"})
    assert (r.returncode, r.stderr) == (3, UNAUTHORIZED)
    assert paths(sim.requests()) == [("GET", "/api/account/key-material"), ("GET", "/api/auth/prelogin"),
                                     ("POST", "/api/auth/login")]


def test_login_needs_an_email_before_anything_is_sent(sim, kv, store):
    r = kv.korvella("auth", "login", input=PASSWORD)
    assert r.returncode == 6
    assert r.stderr == ("korvella: configuration error: no account email: pass --email, set KORVELLA_EMAIL, "
                        "or run `korvella auth login` interactively\n")
    assert sim.requests() == []


def test_login_strips_trailing_slashes_and_takes_the_password_from_the_environment(sim, account, kv, store):
    r = kv.korvella("auth", "login", "--api-url", sim.url + "///", extra_env={
        "KORVELLA_EMAIL": EMAIL, "KORVELLA_PASSWORD": PASSWORD})
    assert r.returncode == 0, r.stderr
    assert r.stdout == LOGGED_IN.format(EMAIL, sim.url)
    assert json.loads(store.get("korvella-cli-profile", "default"))["api_url"] == sim.url


def test_no_password_anywhere_is_a_config_error(sim, account, kv):
    kv.login()
    r = kv.korvella("auth", "logout", "--purge")
    assert r.returncode == 0
    r = kv.probe("--email", EMAIL)
    assert r.returncode == 6
    assert r.stderr == ("korvella: configuration error: no account password found: pass it explicitly, set "
                        "KORVELLA_PASSWORD, or store it in the OS keychain (service 'korvella-mcp', user = account "
                        "email)\n")
