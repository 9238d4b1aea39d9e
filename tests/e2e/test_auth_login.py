"""Logging in, and opening a session from the cached tokens, against the simulator."""
import json
import os
import pty
import subprocess
import time

import pytest

from auth_support import (EMAIL, LOGIN, PASSWORD, UNAUTHORIZED, account, bearer, header, kv,  # noqa: F401
                          paths, probe_fields, store)

# The file store says what it is: the e2e suite runs on it, not on the keychain.
LOGGED_IN = ("Logged in as {} at {}. Password stored in plaintext owner-only files under {}; "
             "session + account cached.\n")
MINE = ("GET", "/api/sharing/keys/mine")
PUBLISHED_AT_LOGIN = [MINE, ("PUT", "/api/account/key-material"), ("PUT", "/api/sharing/keys")]
# After its own provisioning a login reads back what the service holds: another machine of the
# account may have provisioned at the same time.
READ_BACK = [("GET", "/api/account/key-material"), MINE]


def test_login_sends_the_login_sequence_and_caches_password_tokens_and_profile(sim, account, kv, store):
    r = kv.login()
    assert r.stdout == LOGGED_IN.format(EMAIL, sim.url, store.directory)
    assert r.stderr == ""

    requests = sim.requests()
    # A new account has published no sharing key: the login makes one and publishes it.
    assert paths(requests) == LOGIN + PUBLISHED_AT_LOGIN + READ_BACK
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
    # The account's user id, as the login named it, goes last, where an earlier version passes over it.
    assert list(cached) == ["token_type", "access_token", "refresh_token", "user_id"]
    assert cached["user_id"] == account["userId"]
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
    assert r.stdout == LOGGED_IN.format(EMAIL, sim.url, store.directory)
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


NO_ACCOUNT = "no account configured: run `korvella auth login` (or pass --email / set KORVELLA_EMAIL)"
NO_PASSWORD = ("no account password found: pass it explicitly, set KORVELLA_PASSWORD, or store it in the OS "
               "keychain (service 'korvella-mcp', user = account email)")
NO_SECRET_SERVICE = ("no credential store: the Secret Service is not reachable (Couldn't access platform secure "
                     "storage: {}); start one (for example gnome-keyring-daemon in your session) or set "
                     "KORVELLA_CREDENTIAL_STORE=file to keep credentials in owner-only files under the "
                     "configuration directory")


@pytest.mark.parametrize("entry, args, missing", [
    (("korvella-cli-profile", "default"), (), NO_ACCOUNT),
    (("korvella-mcp", EMAIL), ("--email", EMAIL), NO_PASSWORD),
])
def test_an_entry_the_file_store_cannot_read_is_named_beside_what_was_not_found(sim, account, kv, store, entry,
                                                                                args, missing):
    kv.login()
    store.delete(*entry)
    store.block(*entry)  # a folder where the entry's file was
    sim.clear_requests()
    r = kv.korvella(*args, "task", "list")
    name = os.path.basename(store.path(*entry))
    assert (r.returncode, r.stdout, r.stderr) == (6, "", (
        f"korvella: configuration error: {missing}; the credential store (file store under {store.directory}) "
        f"could not be read: Platform secure storage failure: {name} is not a regular file of this user\n"))
    assert sim.requests() == []
    # The same store still serves a command that finds what it needs elsewhere.
    r = kv.korvella("--email", EMAIL, "task", "list", extra_env={"KORVELLA_PASSWORD": PASSWORD})
    assert r.returncode == 0, r.stderr


@pytest.mark.parametrize("args, missing", [((), NO_ACCOUNT), (("--email", EMAIL), NO_PASSWORD)])
def test_a_secret_service_that_cannot_be_reached_is_named_beside_what_was_not_found(sim, account, kv, args,
                                                                                     missing):
    no_bus = {"KORVELLA_CREDENTIAL_STORE": "", "DBUS_SESSION_BUS_ADDRESS": "", "XDG_RUNTIME_DIR": ""}
    r = kv.korvella(*args, "task", "list", extra_env=no_bus)
    reason = NO_SECRET_SERVICE.format("no D-Bus session bus")
    assert (r.returncode, r.stdout, r.stderr) == (6, "", (
        f"korvella: configuration error: {missing}; the credential store (Secret Service) could not be read: "
        f"{reason}\n"))
    assert sim.requests() == []


@pytest.mark.parametrize("blocked, code, warning", [
    (("korvella-cli-token", EMAIL + "#0"), 0, "korvella: warning: could not cache the session token "
     "(configuration error: token cache write failed: {}); commands will re-authenticate each run.\n"),
    (("korvella-cli-profile", "default"), 0, "korvella: warning: could not save the account profile "
     "(configuration error: profile write failed: {}); pass --email next time.\n"),
    (("korvella-mcp", EMAIL), 6, "korvella: configuration error: keychain write failed: {}\n"),
])
def test_what_login_does_when_an_entry_cannot_be_written(sim, account, kv, store, blocked, code, warning):
    store.block(*blocked)
    r = kv.korvella("auth", "login", "--email", EMAIL, input=PASSWORD)
    assert r.returncode == code
    head, tail = warning.split("{}")
    assert r.stderr.startswith(head) and r.stderr.endswith(tail) and r.stderr.count("\n") == 1, r.stderr
    if code == 0:
        assert r.stdout == LOGGED_IN.format(EMAIL, sim.url, store.directory)
    else:  # nothing after the password: no cache, no profile, no final line
        assert r.stdout == ""
        assert store.token_cache(EMAIL) == (None, [])
        assert store.get("korvella-cli-profile", "default") is None
    cached = store.get("korvella-cli-token", EMAIL) is not None  # the count is written last
    assert cached == (code == 0 and blocked[0] != "korvella-cli-token")


@pytest.mark.parametrize("typed, code, stderr_end", [
    ("\n", 6, "korvella: configuration error: an account email is required\n"),
    (EMAIL + "\n" + PASSWORD + "\n", 0, "\n"),
])
def test_on_a_terminal_without_an_email_login_asks_for_it(sim, account, kv, store, typed, code, stderr_end):
    master, slave = pty.openpty()
    env = dict(kv.env)
    process = subprocess.Popen([os.environ.get("KORVELLA_BIN", "korvella"), "auth", "login"], stdin=slave,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, start_new_session=True)
    os.close(slave)
    try:
        os.write(master, typed.encode())
        out, err = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
        os.close(master)
    assert process.returncode == code, err
    assert err.decode().startswith("Email: ")
    assert err.decode().endswith(stderr_end)
    if code == 0:
        assert "Password: " in err.decode()
        assert out.decode() == LOGGED_IN.format(EMAIL, sim.url, store.directory)


# After the login, the account's published key is read; only when none is published is one
# published (the stored identity's, or a new one stored first). A failure there leaves the login
# done, with a line that says what others cannot do until later; the next login publishes.
def test_a_login_publishes_the_sharing_key_only_when_the_service_has_none(sim, account, kv, store):
    sim.add_fault("/api/sharing/keys", method="PUT", status=503, body="keys down")
    failed = kv.login()
    assert failed.stdout == LOGGED_IN.format(EMAIL, sim.url, store.directory)
    assert failed.stderr == ("korvella: could not publish this account's sharing key (api error 503: keys down); "
                             "others cannot share with it until a later login or share publishes it\n")
    assert [p for p in paths(sim.requests()) if p not in LOGIN] == PUBLISHED_AT_LOGIN
    assert store.token_cache(EMAIL)[0] == "1"  # the login itself is done
    held = sim.account(EMAIL)
    assert held["publicKey"] is None and held["keyMaterial"]["wrappedX25519Sk"]
    sim.clear_faults()

    # The identity stored then is the one published now; the key material is not written again.
    sim.clear_requests()
    again = kv.login()
    assert (again.returncode, again.stderr) == (0, "")
    assert [p for p in paths(sim.requests()) if p not in LOGIN] == [MINE, ("PUT", "/api/sharing/keys")]
    assert sim.account(EMAIL)["keyMaterial"] == held["keyMaterial"] and sim.account(EMAIL)["publicKey"]

    # Published: the login only reads it.
    sim.clear_requests()
    assert kv.login().stderr == ""
    assert [p for p in paths(sim.requests()) if p not in LOGIN] == [MINE]
