"""The account commands against the simulator: the plan and the profile, the chosen display
name and the inbound-share policy, and the deletion with its re-authentication, its refusals
and what it leaves (nothing) on this machine."""
import json

import pytest

from auth_support import EMAIL, PASSWORD, account, kv, paths, store  # noqa: F401

NOT_A_TTY = ("korvella: configuration error: refusing a destructive operation without --yes (stdin is not a TTY); "
             "pass --yes to confirm\n")
AGENT_REFUSAL = ("korvella: refused: account delete requires the account password (re-authentication) and is not "
                 "available in an agent run\n")


@pytest.fixture
def logged_in(sim, account, kv):
    kv.login()
    sim.clear_requests()


def bodies(sim, path):
    return [json.loads(r["body"]) for r in sim.requests(path=path) if r["method"] != "GET"]


def test_plan_prints_each_quota_and_hides_what_storage_has_left(sim, kv, logged_in):
    sim.set_plan(EMAIL, "Pro", {"activeTasks": 50, "projects": None, "habits": 5, "attachments": 1000})
    sim.add_tasks(EMAIL, count=3)
    r = kv.korvella("account", "plan")
    assert r.returncode == 0, r.stderr
    assert r.stdout == ("Tier: Pro\nActive tasks: 3 / 50 (47 left)\nProjects: 0 (unlimited)\nHabits: 0 / 5 (5 left)\n"
                        "Attachments: 0 bytes used\n")
    plan = json.loads(kv.korvella("account", "plan", "--json").stdout)
    assert list(plan) == ["activeTasks", "attachments", "habits", "projects", "tier"]
    assert plan["attachments"] == {"limitBytes": 1000, "unlimited": False, "usedBytes": 0}
    assert plan["projects"] == {"limit": None, "remaining": None, "unlimited": True, "used": 0}


def test_display_name_from_stdin_and_cleared_with_clear(sim, kv, logged_in):
    r = kv.korvella("account", "set-display-name", input="  Ada L.\n")
    assert r.returncode == 0, r.stderr
    assert r.stdout == ("Email: ada@korvella.example\nDisplay name:   Ada L.\nShown to collaborators:   Ada L.\n"
                        "Inbound-share policy: Anyone\n")
    r = kv.korvella("account", "set-display-name", "--clear", "--json")
    assert json.loads(r.stdout) == {"displayName": None, "effectiveDisplayName": "ada", "email": EMAIL,
                                    "inboundSharePolicy": "Anyone"}
    assert bodies(sim, "/api/account/profile") == [{"displayName": "  Ada L."}, {"displayName": None}]
    r = kv.korvella("account", "profile")
    assert r.stdout.splitlines()[1] == "Display name: (not set)"


def test_display_name_refusals_and_previews_send_nothing(sim, kv, logged_in):
    r = kv.korvella("account", "set-display-name", input="\n")
    assert (r.returncode, r.stdout) == (6, "")
    r = kv.korvella("account", "set-display-name", "--clear", "--dry-run")
    assert json.loads(r.stdout) == {"displayName": None, "note": "clears the chosen name"}
    assert r.stderr == "[dry-run] set_display_name \u2014 not applied (re-run without --dry-run to apply):\n"
    r = kv.korvella("account", "set-display-name", "--dry-run", "--json", input="Ada\n")
    assert json.loads(r.stdout) == {"action": "set_display_name", "applied": False, "dryRun": True,
                                    "preview": {"displayName": "Ada"}}
    assert sim.requests() == []


@pytest.mark.parametrize("typed, wire", [("known-contacts", "KnownContactsOnly"), ("anyone", "Anyone")])
def test_inbound_policy_sends_the_wire_value(sim, kv, logged_in, typed, wire):
    r = kv.korvella("account", "inbound-policy", typed)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines()[3] == f"Inbound-share policy: {wire}"
    assert bodies(sim, "/api/account/inbound-share-policy") == [{"policy": wire}]
    r = kv.korvella("account", "inbound-policy", typed, "--dry-run")
    assert json.loads(r.stdout) == {"policy": wire}
    assert len(sim.requests(path="/api/account/inbound-share-policy")) == 1


def test_inbound_policy_takes_only_its_two_values(sim, kv, logged_in):
    assert kv.korvella("account", "inbound-policy", "KnownContactsOnly").returncode == 2
    assert sim.requests() == []


def test_delete_is_refused_to_an_agent_before_anything_else(sim, kv, logged_in):
    for extra, env in ((["--agent", "a1", "--yes"], None), (["--dry-run"], {"KORVELLA_AGENT_PROFILE": "a1"})):
        r = kv.korvella("account", "delete", *extra, extra_env=env)
        assert (r.returncode, r.stdout, r.stderr) == (1, "", AGENT_REFUSAL)
    assert sim.requests() == []


def test_delete_asks_and_previews_without_a_session(sim, kv, logged_in):
    r = kv.korvella("account", "delete")
    assert (r.returncode, r.stderr) == (6, NOT_A_TTY)
    r = kv.korvella("account", "delete", "--dry-run")
    assert json.loads(r.stdout) == {"note": "Permanently deletes your account and ALL of your data. Irreversible."}
    assert sim.requests() == []


def test_delete_without_a_password_deletes_nothing(sim, kv, store, logged_in):
    store.delete("korvella-mcp", EMAIL)
    r = kv.korvella("account", "delete", "--yes", drop_env=("KORVELLA_PASSWORD",))
    assert r.returncode == 6
    assert r.stderr == ("korvella: configuration error: no account password found: pass it explicitly, set "
                        "KORVELLA_PASSWORD, or store it in the OS keychain (service 'korvella-mcp', user = account "
                        "email)\n")
    assert ("DELETE", "/api/account") not in paths(sim.requests())
    assert sim.account(EMAIL)["email"] == EMAIL


def test_delete_reauthenticates_and_forgets_the_account_here(sim, kv, store, logged_in):
    agent = sim.create_agent(EMAIL, name="Bot")
    agent_id = agent["agent"]["id"]
    store.put("korvella-cli-agent", f"{EMAIL}#{agent_id}", agent["keyBundle"])
    store.put("korvella-cli-agent-token", f"{EMAIL}#{agent_id}", agent["token"])
    r = kv.korvella("account", "delete", "--yes")
    assert r.returncode == 0, r.stderr
    assert (json.loads(r.stdout), r.stderr) == ({"deleted": True}, "applied.\n")
    [deletion] = [q for q in sim.requests(path="/api/account") if q["method"] == "DELETE"]
    assert list(json.loads(deletion["body"])) == ["authSecret"]
    assert PASSWORD not in deletion["body"]
    assert sim.control("GET", "/accounts/" + EMAIL, expect=(404,)) is not None
    # Nothing of the deleted account stays on this machine.
    for service, user in (("korvella-mcp", EMAIL), ("korvella-cli-profile", "default"),
                          ("korvella-cli-agent", f"{EMAIL}#{agent_id}"),
                          ("korvella-cli-agent-token", f"{EMAIL}#{agent_id}")):
        assert store.get(service, user) is None, service
    assert store.token_cache(EMAIL) == (None, [])

