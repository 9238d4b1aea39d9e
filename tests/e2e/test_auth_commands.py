"""auth status, auth use, auth logout and the hidden top-level aliases."""
import json
import socket

import pytest

from auth_support import EMAIL, PASSWORD, account, kv, paths, store  # noqa: F401

OTHER = "grace@korvella.example"
STATUS = "Account:  {}\nAPI URL:  {}\nSession:  {}\n"
NOT_LOGGED_IN = "not logged in (run `korvella auth login`)"


@pytest.mark.parametrize("command", [["auth", "status"], ["auth", "whoami"], ["whoami"]])
def test_status_without_a_cached_session_exits_3(sim, kv, command):
    r = kv.korvella(*command, "--email", EMAIL)
    assert (r.returncode, r.stdout, r.stderr) == (3, STATUS.format(EMAIL, sim.url, NOT_LOGGED_IN), "")
    assert sim.requests() == []


def test_status_checks_renews_and_reports_the_cached_session(sim, account, kv, store):
    kv.login()
    sim.clear_requests()
    r = kv.korvella("auth", "status")
    assert (r.returncode, r.stdout) == (0, STATUS.format(EMAIL, sim.url, "authenticated (token valid)"))
    assert paths(sim.requests()) == [("GET", "/api/account/key-material")]  # no version gate

    old = store.token_cache(EMAIL)[1][0]
    sim.expire_tokens("access")
    r = kv.korvella("auth", "status")
    assert (r.returncode, r.stdout) == (0, STATUS.format(EMAIL, sim.url, "authenticated (token refreshed)"))
    assert store.token_cache(EMAIL)[1][0] != old
    r = kv.korvella("auth", "status")
    assert (r.returncode, r.stdout) == (0, STATUS.format(EMAIL, sim.url, "authenticated (token valid)"))

    # A refresh whose reused connection closes unanswered is not sent again: the session
    # reads as expired, and the refresh token, never spent, still renews it afterwards.
    sim.expire_tokens("access")
    sim.add_fault("/api/auth/refresh", drop=True, reused=True)
    sim.clear_requests()
    r = kv.korvella("auth", "status")
    assert (r.returncode, r.stdout) == (3, STATUS.format(EMAIL, sim.url, "expired (run `korvella auth login`)"))
    assert paths(sim.requests()) == [("GET", "/api/account/key-material"), ("POST", "/api/auth/refresh")]
    assert sim.requests()[1]["fault"]["drop"] is True
    r = kv.korvella("auth", "status")
    assert (r.returncode, r.stdout) == (0, STATUS.format(EMAIL, sim.url, "authenticated (token refreshed)"))

    sim.expire_tokens("all")
    r = kv.korvella("whoami")
    assert (r.returncode, r.stdout) == (3, STATUS.format(EMAIL, sim.url, "expired (run `korvella auth login`)"))
    assert PASSWORD not in r.stdout + r.stderr


def test_status_reports_other_failures_of_the_first_request(sim, account, kv):
    kv.login()
    sim.add_fault("/api/account/key-material", status=500, body="boom")
    sim.clear_requests()
    r = kv.korvella("auth", "status")
    assert r.returncode == 1
    assert r.stdout == f"Account:  {EMAIL}\nAPI URL:  {sim.url}\n"
    assert r.stderr.startswith("korvella: api error 500: ")
    assert paths(sim.requests()) == [("GET", "/api/account/key-material")]

    with socket.socket() as s:  # a port nobody listens on
        s.bind(("127.0.0.1", 0))
        closed = f"http://127.0.0.1:{s.getsockname()[1]}"
    r = kv.korvella("auth", "status", "--api-url", closed)
    assert r.returncode == 1 and r.stderr.startswith("korvella: http error: ")


def test_entries_that_are_fifos_are_refused_at_once(sim, account, kv, store):
    kv.login()
    store.fifo("korvella-cli-profile", "default")
    store.fifo("korvella-cli-token", EMAIL)
    # Neither can be read: no saved account (the flag names it) and no cached session.
    r = kv.korvella("auth", "status", "--email", EMAIL, timeout=20)
    assert (r.returncode, r.stdout, r.stderr) == (3, STATUS.format(EMAIL, sim.url, NOT_LOGGED_IN), "")


def test_status_without_any_account_is_a_config_error(sim, kv):
    r = kv.korvella("auth", "status")
    assert (r.returncode, r.stderr) == (6, "korvella: configuration error: no account configured: run `korvella "
                                           "auth login` (or pass --email / set KORVELLA_EMAIL)\n")


def test_use_switches_between_accounts_that_logged_in_here(sim, account, kv, store):
    sim.create_account(OTHER, "grace's password")
    kv.login()
    kv.login(OTHER, "grace's password")
    assert json.loads(store.get("korvella-cli-profile", "default"))["email"] == OTHER
    assert store.get("korvella-mcp", EMAIL) == PASSWORD  # both accounts side by side

    r = kv.korvella("auth", "use", f"  {EMAIL} ")
    assert (r.returncode, r.stdout, r.stderr) == (0, f"Current account: {EMAIL} at {sim.url}.\n", "")
    assert json.loads(store.get("korvella-cli-profile", "default")) == {"email": EMAIL, "api_url": sim.url}
    r = kv.korvella("auth", "switch", OTHER)
    assert r.returncode == 0 and r.stdout == f"Current account: {OTHER} at {sim.url}.\n"


def test_use_refuses_an_account_that_never_logged_in_here(sim, account, kv, store):
    kv.login()
    before = store.get("korvella-cli-profile", "default")
    r = kv.korvella("auth", "use", OTHER)
    assert (r.returncode, r.stdout) == (6, "")
    assert r.stderr == (f"korvella: configuration error: no stored credentials for {OTHER} on this machine; run "
                        f"`korvella auth login --email {OTHER}` once\n")
    assert store.get("korvella-cli-profile", "default") == before
    r = kv.korvella("auth", "use", "   ")
    assert (r.returncode, r.stderr) == (6, "korvella: configuration error: an account email is required\n")


def test_use_keeps_only_the_named_accounts_own_api_url(sim, kv, store):
    store.put("korvella-mcp", EMAIL, "")  # an empty stored password passes the check
    store.put("korvella-mcp", OTHER, "pw")
    store.put("korvella-cli-profile", "default", json.dumps({"email": EMAIL, "api_url": "https://a.example"}))
    r = kv.korvella("auth", "use", OTHER, drop_env=("KORVELLA_API_URL",))
    assert r.returncode == 0
    assert r.stdout == f"Current account: {OTHER} at https://api.korvella.example.\n"
    assert r.stderr == (f"korvella: no cached session for {OTHER}; the next command re-authenticates from the "
                        "stored password.\n")
    store.put("korvella-cli-profile", "default", json.dumps({"email": EMAIL, "api_url": "https://a.example"}))
    r = kv.korvella("auth", "use", EMAIL, drop_env=("KORVELLA_API_URL",))
    assert r.stdout == f"Current account: {EMAIL} at https://a.example.\n"
    # The address is saved as resolved; a session built from it drops the "/" later.
    r = kv.korvella("auth", "use", EMAIL, "--api-url", "https://b.example/")
    assert r.stdout == f"Current account: {EMAIL} at https://b.example/.\n"


def test_logout_clears_the_cache_and_purge_the_password_and_profile(sim, account, kv, store):
    kv.login()
    for _ in range(2):
        r = kv.korvella("auth", "logout")
        assert (r.returncode, r.stdout) == (0, f"Logged out: cleared the cached session for {EMAIL} (password + "
                                               "account kept; use --purge to drop them).\n")
    assert store.token_cache(EMAIL) == (None, [])
    assert store.get("korvella-mcp", EMAIL) == PASSWORD
    assert store.get("korvella-cli-profile", "default") is not None

    r = kv.korvella("auth", "logout", "--purge")
    assert (r.returncode, r.stdout) == (0, "Logged out: cleared the cached session, the stored password, and the "
                                           f"saved account for {EMAIL}.\n")
    assert store.get("korvella-mcp", EMAIL) is None
    assert store.get("korvella-cli-profile", "default") is None


@pytest.mark.parametrize("purged, line", [
    (OTHER, f"cleared the cached session and the stored password for {OTHER}; the saved account (for {EMAIL}) was "
            "kept"),
    (EMAIL, f"cleared the cached session, the stored password, and the saved account for {EMAIL}"),
    (EMAIL.title(), f"cleared the cached session, the stored password, and the saved account for {EMAIL.title()}"),
], ids=["another account", "the saved one, named", "the saved one, spelt otherwise"])
def test_a_purge_named_by_email_deletes_the_saved_account_only_when_it_names_that_account(
        sim, account, kv, store, purged, line):
    sim.create_account(OTHER, "grace's password")
    kv.login(OTHER, "grace's password")
    kv.login()
    saved = store.get("korvella-cli-profile", "default")
    r = kv.korvella("--email", purged, "auth", "logout", "--purge")
    assert (r.returncode, r.stdout, r.stderr) == (0, f"Logged out: {line}.\n", "")
    # Ada's password goes under every spelling of her email; the other account's stays.
    assert (store.get("korvella-mcp", purged), store.get("korvella-mcp", purged.lower())) == (None, None)
    assert store.get("korvella-mcp", OTHER if purged.lower() == EMAIL else EMAIL) is not None
    if purged.lower() == EMAIL:
        assert store.get("korvella-cli-profile", "default") is None
    else:
        # The current account stays current: the next plain command runs as it.
        assert store.get("korvella-cli-profile", "default") == saved
        r = kv.korvella("auth", "status", drop_env=("KORVELLA_API_URL",))
        assert (r.returncode, r.stdout) == (0, STATUS.format(EMAIL, sim.url, "authenticated (token valid)"))


@pytest.mark.parametrize("forget", [("auth", "logout", "--purge"), ("--yes", "account", "delete")],
                         ids=["purge", "account delete"])
def test_forgetting_an_account_drops_the_password_and_session_of_every_spelling_of_its_email(
        sim, account, kv, store, forget):
    sim.create_account(OTHER, "grace's password")
    kv.login(OTHER, "grace's password")
    spellings = (EMAIL, EMAIL.title())
    for email in spellings:
        kv.login(email)
        assert None not in (store.get("korvella-mcp", email), store.token_cache(email)[0])
    r = kv.korvella("--email", EMAIL, *forget)
    assert r.returncode == 0, r.stderr
    for email in spellings:
        assert (store.get("korvella-mcp", email), store.token_cache(email)) == (None, (None, [])), email
        r = kv.korvella("--email", email, "auth", "status")
        assert (r.returncode, r.stdout) == (3, STATUS.format(email, sim.url, NOT_LOGGED_IN)), email
    assert store.get("korvella-cli-profile", "default") is None
    assert store.get("korvella-mcp", OTHER) == "grace's password"
    assert store.token_cache(OTHER)[0] is not None


def test_hidden_logout_purges_like_auth_logout_purge_even_without_a_password(sim, account, kv, store):
    kv.login()
    store.put("korvella-mcp", OTHER, "other pw")
    store.delete("korvella-mcp", EMAIL)
    r = kv.korvella("logout", "--purge")
    assert r.returncode == 0
    assert store.get("korvella-cli-profile", "default") is None
    assert store.get("korvella-mcp", OTHER) == "other pw"  # other accounts stay
    assert store.token_cache(EMAIL) == (None, [])


def test_hidden_login_logs_in_like_auth_login(sim, account, kv, store):
    r = kv.korvella("login", "--email", EMAIL, input=PASSWORD)
    assert r.returncode == 0, r.stderr
    assert store.get("korvella-mcp", EMAIL) == PASSWORD


def test_use_takes_the_email_only_as_its_positional_value(sim, kv, store):
    store.put("korvella-mcp", EMAIL, "pw")
    r = kv.korvella("auth", "use", EMAIL, "--email", OTHER)
    assert r.returncode == 2 and r.stdout == ""
    r = kv.korvella("--email", OTHER, "auth", "use", EMAIL)
    assert (r.returncode, r.stdout) == (0, f"Current account: {EMAIL} at {sim.url}.\n")


def test_auth_alone_prints_its_help_and_exits_2(kv):
    r = kv.korvella("auth")
    assert r.returncode == 2
    assert "login" in r.stderr and "status" in r.stderr and "whoami" not in r.stderr


def test_a_purge_that_cannot_delete_the_password_keeps_password_and_profile(sim, account, kv, store):
    kv.login()
    store.delete("korvella-mcp", EMAIL)
    store.block("korvella-mcp", EMAIL)  # deleting it fails with something other than "not found"
    r = kv.korvella("auth", "logout", "--purge")
    assert r.returncode == 6 and r.stdout == ""
    assert r.stderr.startswith("korvella: configuration error: keychain purge failed: "), r.stderr
    assert store.get("korvella-cli-token", EMAIL) is None  # the cache was cleared first
    assert store.get("korvella-cli-profile", "default") is not None
