"""The token cache in the credential store: chunks of 1000 characters, the count written last."""
import json

from auth_support import EMAIL, account, bearer, kv, paths, store  # noqa: F401


def long_tokens(sim):
    # About 1200 characters per token: the cached JSON text needs three chunks.
    sim.configure(tokenBytes=900)


def test_a_long_token_is_cached_in_chunks_of_1000_characters(sim, account, kv, store):
    long_tokens(sim)
    kv.login()
    count, chunks = store.token_cache(EMAIL)
    assert count == str(len(chunks)) == "3"
    assert [len(c) for c in chunks[:2]] == [1000, 1000] and 0 < len(chunks[2]) <= 1000
    joined = json.loads("".join(chunks))
    assert joined["access_token"] == bearer(sim.requests(path="/api/account/key-material")[0])

    sim.clear_requests()
    r = kv.probe()
    assert r.returncode == 0, r.stderr
    assert paths(sim.requests()) == [("GET", "/api/account/key-material")]
    assert bearer(sim.requests()[0]) == joined["access_token"]


def test_a_shorter_cache_replaces_all_old_chunks(sim, account, kv, store):
    long_tokens(sim)
    kv.login()
    assert store.token_cache(EMAIL)[0] == "3"
    sim.configure(tokenBytes=24)
    sim.expire_tokens("all")
    assert kv.probe().returncode == 0  # logs in again and caches the short tokens
    count, chunks = store.token_cache(EMAIL)
    assert (count, len(chunks)) == ("1", 1)
    assert store.get("korvella-cli-token", f"{EMAIL}#1") is None


def test_a_missing_chunk_means_no_cache_and_a_fresh_login(sim, account, kv, store):
    long_tokens(sim)
    kv.login()
    store.delete("korvella-cli-token", f"{EMAIL}#1")
    sim.clear_requests()
    r = kv.korvella("auth", "status")
    assert r.returncode == 3 and r.stdout.endswith("Session:  not logged in (run `korvella auth login`)\n")
    assert kv.probe().returncode == 0
    assert ("POST", "/api/auth/login") in paths(sim.requests())
    assert store.token_cache(EMAIL)[0] == "3"


def test_a_clearing_that_fails_does_not_stop_the_new_cache(sim, account, kv, store):
    long_tokens(sim)
    kv.login()
    store.delete("korvella-cli-token", f"{EMAIL}#2")
    store.block("korvella-cli-token", f"{EMAIL}#2")  # deleting it fails with something other than "not found"
    sim.configure(tokenBytes=24)
    sim.expire_tokens("all")
    assert kv.probe().returncode == 0  # logs in again; the clearing stops at chunk 2, the write goes on
    assert store.token_cache(EMAIL)[0] == "1"
    sim.clear_requests()
    assert kv.probe().returncode == 0
    assert paths(sim.requests()) == [("GET", "/api/account/key-material")]


def test_logout_deletes_every_counted_chunk_past_a_missing_one(kv, store):
    # What a clearing that stopped at chunk 1 leaves: chunk 0 gone, the count and the rest still there.
    store.put("korvella-cli-token", EMAIL, "3")
    for i in (1, 2):
        store.put("korvella-cli-token", f"{EMAIL}#{i}", "part of a refresh token")
    r = kv.korvella("auth", "logout", "--email", EMAIL)
    assert r.returncode == 0, r.stderr
    assert [store.get("korvella-cli-token", user) for user in (EMAIL, f"{EMAIL}#1", f"{EMAIL}#2")] == [None] * 3
