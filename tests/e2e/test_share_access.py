"""Sharing beyond grants, through the real program against the simulator: public links read
by a third party with the fragment key alone, invitations claimed and sealed, a calendar's
free/busy share accepted and its sender blocked, and the listings; with the refusals, their
exact texts and exit codes, and dry runs that send no write."""
import base64
import json
import urllib.parse

import pytest

import reference_client as ref
from auth_support import kv, paths  # noqa: F401
from task_cli_support import applied, dry_run, output

OWNER = "olga@korvella.example"
INVITEE = "ivan@korvella.example"
PASSWORD = "pw-for-sharing"
ORIGIN = "http://127.0.0.1:5173"
APPLIED = "applied.\n"


@pytest.fixture
def owner(sim, kv, tmp_path):
    """Olga, with a sharing identity, as a script runs `korvella`: her own configuration."""
    made = sim.create_account(OWNER, PASSWORD, sharingIdentity=True)
    run = person(kv, tmp_path / "olga", OWNER)
    run.dek = base64.b64decode(made["dek"])
    run.inbox = made["inboxProjectId"]
    return run


@pytest.fixture
def invitee(sim, kv, tmp_path):
    made = sim.create_account(INVITEE, PASSWORD, sharingIdentity=True)
    run = person(kv, tmp_path / "ivan", INVITEE)
    run.id = made["userId"]
    return run


@pytest.fixture
def stranger(kv, tmp_path):
    """Somebody with no account at all: no configuration, no credentials, no email."""
    extra = {"KORVELLA_CONFIG_DIR": str(tmp_path / "nobody")}

    def run(*args, **kw):
        return kv.korvella(*args, extra_env=extra, **kw)
    return run


@pytest.fixture
def shared_task(sim, owner):
    """Olga's task with a key of its own and a subtask; answers its id and the task key."""
    [task] = sim.add_tasks(OWNER, tasks=[{"projectId": owner.inbox, "keyMode": "own",
                                          "content": {"title": "Launch plan"}}])
    sim.add_tasks(OWNER, tasks=[{"projectId": owner.inbox, "parentTaskId": task["id"],
                                 "content": {"title": "Book the room"}}])
    answer = ref.call(sim, "GET", f"/api/sharing/resource-keys/{task['id']}?kind=Task", login_token(sim, OWNER))
    wrapped = answer.json()["wrappedRkDek"]
    return task["id"], ref.open_wrapped(wrapped, owner.dek)


def person(kv, config_dir, email):
    """Runs `korvella` as `email` from its own configuration, logged in once so that later
    commands reuse the cached session (and log no login requests)."""
    extra = {"KORVELLA_CONFIG_DIR": str(config_dir), "KORVELLA_EMAIL": email, "KORVELLA_PASSWORD": PASSWORD}
    r = kv.korvella("auth", "login", "--email", email, input=PASSWORD + "\n", extra_env=extra)
    assert r.returncode == 0, r.stderr

    def run(*args, **kw):
        return kv.korvella(*args, extra_env=extra, **kw)
    return run


def writes(requests):
    """What changed something on the service."""
    return [(r["method"], r["path"]) for r in requests if r["method"] != "GET"]


def login_token(sim, email):
    return ref.login(sim, email, PASSWORD).json()["accessToken"]


def fragment_of(url):
    fragment = urllib.parse.urlsplit(url).fragment
    token, key = fragment.split("&k=")
    assert token.startswith("t=")
    return token[2:], key


def share_reads(sim):
    return [p for m, p in paths(sim.requests()) if p.startswith("/api/share/")]


def views(sim, task_id):
    return [link["viewCount"] for link in sim.share_links(task_id)]


def test_a_third_party_reads_a_public_link_with_the_fragment_key_alone(sim, owner, stranger, shared_task):
    task_id, task_key = shared_task
    link = applied(owner("share", "link", "create", task_id, "--origin", ORIGIN + "//", "--max-views", "3"))
    token, key = fragment_of(link["url"])
    assert link["url"] == f"{ORIGIN}/share#t={link['token']}&k={link['fragmentKey']}"
    assert (token, key, len(key), link["maxViews"], link["keyEpoch"]) == \
        (link["token"], link["fragmentKey"], 43, 3, 0)
    # The service holds the task key wrapped under the fragment key, which it never saw.
    [stored] = sim.share_links(task_id)
    raw_key = base64.urlsafe_b64decode(key + "=")
    assert ref.open_wrapped(stored["wrappedRkFragment"], raw_key) == task_key
    assert not sim.plaintext_sent(key)["found"]

    sim.clear_requests()
    read = stranger("share", "link", "read", "--", token, input=key + "\n")
    assert read.returncode == 0, read.stderr
    lines = read.stdout.splitlines()
    assert lines[0] == f"{task_id}  Launch plan" and lines[1].endswith("  Book the room")
    assert read.stderr == "2 row(s)\n"
    [request] = sim.requests(path="/api/share/" + urllib.parse.quote(token, safe=""))
    assert not [v for k, v in request["headers"] if k.lower() == "authorization"]
    assert views(sim, task_id) == [1]

    as_json = output(stranger("--json", "share", "link", "read", "--", token, input=key))
    assert [row["title"] for row in as_json] == ["Launch plan", "Book the room"]


def test_a_bad_fragment_key_costs_no_view_and_a_wrong_one_opens_nothing(sim, owner, stranger, shared_task):
    task_id, _ = shared_task
    link = applied(owner("share", "link", "create", task_id, "--origin", ORIGIN, "--max-views", "1"))
    token, key = fragment_of(link["url"])
    sim.clear_requests()
    refusals = [
        ("", 6, "korvella: configuration error: pipe the link's fragment key (the URL `#k=` value) on stdin\n"),
        (key + "=", 6, "korvella: configuration error: the fragment key is not valid URL-safe base64: padding is "
                       "not allowed, offset 43\n"),
        (key[:40], 1, "korvella: crypto error: malformed data: key must be 32 bytes\n"),
    ]
    for given, code, text in refusals:
        r = stranger("share", "link", "read", "--", token, input=given)
        assert (r.returncode, r.stderr, r.stdout) == (code, text, ""), given
    assert share_reads(sim) == [] and views(sim, task_id) == [0]

    wrong = base64.urlsafe_b64encode(bytes(32)).decode().rstrip("=")
    r = stranger("share", "link", "read", "--", token, input=wrong)
    assert (r.returncode, r.stdout) == (1, "")
    assert r.stderr.startswith("korvella: crypto error: authentication failed"), r.stderr
    assert views(sim, task_id) == [1]
    # The cap of one view is spent: the link is gone for everyone.
    r = stranger("share", "link", "read", "--", token, input=key)
    assert (r.returncode, r.stdout) == (0, "no public share for that token (unknown, revoked, expired, or over "
                                           "its view cap)\n")
    assert output(stranger("--json", "share", "link", "read", "--", token, input=key)) == {"found": False}


def test_links_are_listed_revoked_and_refused_for_unsafe_origins_and_unshared_tasks(sim, owner, shared_task):
    task_id, _ = shared_task
    sim.clear_requests()
    for origin, extra in (("http://app.example", []), ("https://app.example/share?x=1", ["--dry-run"]),
                          ("app.example", []), ("ftp://app.example", ["--dry-run"])):
        r = owner(*extra, "share", "link", "create", task_id, "--origin", origin)
        assert (r.returncode, r.stderr) == (6, "korvella: configuration error: the web-app origin must be "
                                               "https://host[:port][/path] (plain http only for a loopback host), "
                                               f"not \"{origin}\"\n"), origin
    assert sim.requests() == []  # refused before the session was even opened

    preview = dry_run(owner("--dry-run", "share", "link", "create", task_id, "--expires-at", "soon"),
                      "create_share_link")
    assert preview == {"expiresAt": "soon", "maxViews": None, "taskId": task_id,
                       "note": "Wraps the task's resource key under a fresh random fragment key (the key never "
                               "reaches the server) and returns a public read-only link URL. The task must already "
                               "be shared. Re-run without --dry-run to apply."}
    assert writes(sim.requests()) == []

    [plain] = sim.add_tasks(OWNER, tasks=[{"projectId": owner.inbox, "content": {"title": "Private"}}])
    r = owner("share", "link", "create", plain["id"], "--origin", ORIGIN)
    assert (r.returncode, r.stderr) == (1, "korvella: refused: this task has no resource key yet \u2014 share it "
                                           "once (e.g. `share task <id> --member-agent <id>`) before minting a "
                                           "public link\n")
    assert writes(sim.requests()) == []

    # An origin of nothing but "/" gives the address relative to wherever it is opened.
    link = applied(owner("share", "link", "create", task_id, "--origin", "//"))
    assert link["url"] == f"/share#t={link['token']}&k={link['fragmentKey']}"
    r = owner("share", "link", "list", task_id)
    assert r.returncode == 0, r.stderr
    assert r.stdout == f"{link['linkId']}  [active]  views=0/unlimited  expires=never  res={task_id}\n"
    assert r.stderr == "1 link(s)\n"
    assert dry_run(owner("--dry-run", "share", "link", "revoke", link["linkId"]), "revoke_share_link") == \
        {"linkId": link["linkId"]}
    revoked = owner("share", "link", "revoke", link["linkId"])  # no TTY, no --yes: not destructive
    assert output(revoked) == {"linkId": link["linkId"], "revoked": True}
    assert output(owner("--json", "share", "link", "list", task_id))[0]["revoked"] is True


def test_a_link_token_that_would_splice_the_fragment_is_revoked_and_the_command_fails(sim, owner, shared_task):
    task_id, _ = shared_task
    links = f"/api/sharing/tasks/{task_id}/links"
    # The simulator's tokens end in "/+": the service's answer is rewritten right after them.
    # "&k=" would put a key of the service's choosing before the real one.
    for spliced, named in (("&k=AAAA", '"&"'), ("#k=AAAA", '"#"'), ("=", '"="'), ("%26k", '"%"'), (" x", "U+0020"),
                           ("\\u0007", "U+0007"), ("\\u00a0", "U+00A0"), ("\\n", "U+000A")):
        sim.clear_requests()
        sim.add_fault(links, method="POST", replaceBody=[['/+"', '/+' + spliced + '"']])
        r = owner("share", "link", "create", task_id, "--origin", ORIGIN)
        link = sim.share_links(task_id)[-1]
        assert (r.returncode, r.stdout) == (1, ""), r.stderr
        assert r.stderr == (f"korvella: refused: the service's token for the new link {link['id']} holds {named}, "
                            "which would splice the link's fragment; the link was revoked\n"), spliced
        assert link["revoked"] is True
        assert writes(sim.requests()) == [("POST", links), ("DELETE", f"/api/sharing/links/{link['id']}")]

    # An empty token, for a link the service then does not know to revoke: both are said.
    sim.add_fault(links, method="POST", status=201, json={
        "rawToken": "", "link": {"id": "forged-link", "resourceId": task_id, "expiresAt": None, "maxViews": None,
                                 "viewCount": 0, "revoked": False, "createdAt": "2026-01-01T00:00:00Z"}})
    r = owner("share", "link", "create", task_id, "--origin", ORIGIN)
    assert r.returncode == 1
    assert r.stderr.startswith("korvella: refused: the service gave the new link forged-link an empty token; "
                               "revoking it failed: api error 404"), r.stderr

    # A token with "/" and "+" is an ordinary one: the link carries it as the service sent it.
    link = applied(owner("share", "link", "create", task_id, "--origin", ORIGIN))
    assert link["token"].endswith("/+")
    assert link["url"] == f"{ORIGIN}/share#t={link['token']}&k={link['fragmentKey']}"


def test_an_invitation_is_claimed_with_a_token_kept_off_the_command_line_and_sealed(sim, owner, invitee,
                                                                                 shared_task):
    task_id, _ = shared_task
    preview = dry_run(owner("--dry-run", "share", "invite", "create", task_id, " ivan@korvella.example "),
                      "create_invite")
    assert preview["inviteeEmail"] == " ivan@korvella.example " and preview["role"] == "viewer"
    created = applied(owner("share", "invite", "create", task_id, " " + INVITEE, "--role", "commenter",
                            "--origin", "https://app.korvella.example/korvella/"))
    assert created["inviteeEmail"] == INVITEE and created["role"] == "commenter"
    assert created["url"] == "https://app.korvella.example/korvella/?invite=" + created["token"]

    sim.clear_requests()
    assert dry_run(invitee("--dry-run", "share", "invite", "claim"), "claim_invite") == {
        "note": "Claims the invitation; the resource becomes reachable once the owner completes the deferred seal."}
    claimed = applied(invitee("share", "invite", "claim", input=created["token"] + "\n"))
    assert claimed == {"claimed": True, "resourceId": task_id}
    again = applied(invitee("share", "invite", "claim", input=created["token"]))
    assert again == {"claimed": False, "note": "no claimable invite for that token (unknown or expired)"}

    listed = owner("share", "invite", "list")
    assert listed.returncode == 0, listed.stderr
    assert listed.stdout == f"{created['inviteId']}  [commenter]  member={invitee.id}  res={task_id}\n"
    assert listed.stderr == "1 claimed invite(s)\n"

    # Sealing hands the task key to the claimer, so a script must say --yes.
    r = owner("share", "invite", "seal", created["inviteId"])
    assert (r.returncode, r.stderr) == (6, "korvella: configuration error: refusing a destructive operation without "
                                           "--yes (stdin is not a TTY); pass --yes to confirm\n")
    sealed = applied(owner("--yes", "share", "invite", "seal", created["inviteId"]))
    assert (sealed["sealed"], sealed["role"], sealed["memberUserId"], sealed["resourceId"], sealed["keyEpoch"]) == \
        (True, "commenter", invitee.id, task_id, 0)
    assert len(sealed["recipientKeyFingerprint"].split(":")) == 16
    # The service opened both with the claimer's secret: the task key, and a role Olga signed.
    seal_path = f"/api/sharing/invites/{created['inviteId']}/seal"
    [key_entry] = sim.blobs(kind="sealedKey", path=seal_path)
    assert (key_entry["opened"], key_entry["problem"], key_entry["openedBy"]) == \
        (True, None, {"key": "member", "member": invitee.id})
    [role_entry] = sim.blobs(kind="sealedRole", path=seal_path)
    assert (role_entry["role"], role_entry["resourceId"], role_entry["signatureValid"]) == \
        ("commenter", task_id, True)

    got = output(invitee("--json", "task", "get", task_id))
    assert got["title"] == "Launch plan"
    assert output(owner("--json", "share", "invite", "list")) == []


def test_a_claimed_invite_in_the_array_form_has_seven_elements(sim, owner):
    claimed = "/api/sharing/invites/claimed"
    cases = [
        (["i1", "t1", "u1", "a2V5", "k1", True, False], 0, "i1  [editor]  member=u1  res=t1\n"),
        (["i1", "t1", "u1", "a2V5", "k1"], 0, "i1  [viewer]  member=u1  res=t1\n"),
        # The invited address is read from the object form only.
        (["i1", "t1", "u1", "a2V5", "k1", True, False, INVITEE], 1, ""),
        (["i1", "t1", "u1", "a2V5"], 1, ""),
    ]
    for invite, code, out in cases:
        sim.add_fault(claimed, method="GET", status=200, json={"invites": [invite]}, times=1)
        r = owner("share", "invite", "list")
        assert (r.returncode, r.stdout) == (code, out), (invite, r.stderr)
        if code:
            assert r.stderr == "korvella: json error: error decoding response body\n", invite


def test_a_seal_to_a_key_that_is_not_the_invited_addresss_is_refused(sim, owner, invitee, shared_task):
    task_id, _ = shared_task
    sim.create_account("mallory@korvella.example", PASSWORD, sharingIdentity=True)
    created = applied(owner("share", "invite", "create", task_id, INVITEE, "--origin", ORIGIN))
    applied(invitee("share", "invite", "claim", input=created["token"]))
    sim.swap_claimed_key(created["inviteId"], "mallory@korvella.example")
    sim.clear_requests()
    r = owner("--yes", "share", "invite", "seal", created["inviteId"])
    assert r.returncode == 1
    assert r.stderr.startswith("korvella: refused: the claimer's key (") and \
        f"is not the key published for the invited address {INVITEE}" in r.stderr, r.stderr
    assert writes(sim.requests()) == []
    r = owner("--yes", "share", "invite", "seal", "no-such-invite")
    assert (r.returncode, r.stderr) == (1, "korvella: refused: no claimed-but-unsealed invite no-such-invite (run "
                                           "`share invite list`; the invitee must sign up + claim it first)\n")


def test_a_calendar_share_is_accepted_and_a_block_stops_the_senders_next_share(sim, owner, invitee):
    work, home = sim.add_calendars(OWNER, [{"name": "Work"}, {"name": "Home"}])
    sim.clear_requests()
    preview = dry_run(owner("--dry-run", "share", "calendar", work["id"], "  " + INVITEE), "share_calendar")
    assert list(preview) == ["calendarId", "memberEmail", "note", "tier"]
    assert preview["memberEmail"] == "  " + INVITEE
    for args in (("accept", "g1"), ("block", "g1"), ("unblock", "b1")):
        r = invitee("--dry-run", "share", *args)
        assert r.returncode == 0 and "[dry-run]" in r.stderr, r.stderr
    assert writes(sim.requests()) == []

    shared = applied(owner("share", "calendar", work["id"], " " + INVITEE + " "))
    assert (shared["shared"], shared["tier"], shared["resourceKind"], shared["status"], shared["memberEmail"]) == \
        (True, "free-busy", "calendar", "pending", INVITEE)
    [request] = [r for r in sim.requests() if r["path"] == "/api/sharing/calendar/grants"]
    assert json.loads(request["body"]) == {"connectionId": work["id"], "memberEmail": INVITEE}

    grants = invitee("share", "grants")
    assert grants.returncode == 0, grants.stderr
    # The party of a grant is its member's address; a calendar has no key to look for.
    assert grants.stdout == f"calendar incoming  [pending/viewer]  {INVITEE}  (key:?, epoch=0)  " \
                            f"res={work['id']}  {shared['id']}\n"
    accepted = applied(invitee("share", "accept", shared["id"]))
    assert accepted == {"accepted": True, "id": shared["id"], "resourceId": work["id"], "resourceKind": "calendar",
                        "status": "accepted"}
    assert applied(invitee("share", "block", shared["id"])) == {"blocked": True, "grantId": shared["id"]}
    [block] = output(invitee("--json", "share", "blocks"))
    assert list(block) == ["createdAt", "id"]

    r = owner("share", "calendar", home["id"], INVITEE)
    assert r.returncode == 1 and r.stderr.startswith("korvella: api error 403: "), r.stderr
    r = owner("share", "calendar", home["id"], " ")
    assert (r.returncode, r.stderr) == (6, "korvella: configuration error: a member email is required\n")

    assert applied(invitee("share", "unblock", block["id"])) == {"id": block["id"], "unblocked": True}
    assert invitee("--quiet", "share", "blocks").stdout == "0\n"
    applied(owner("share", "calendar", home["id"], INVITEE))


def test_grants_and_rosters_list_what_this_device_can_open(sim, owner, invitee, shared_task):
    task_id, _ = shared_task
    sim.share_task(OWNER, task_id, [{"email": INVITEE, "role": "editor"}])
    [row] = output(owner("--json", "share", "grants"))
    assert list(row) == ["acceptedAt", "canComment", "canWrite", "createdAt", "decryptable", "direction", "id",
                         "keyEpoch", "memberEmail", "memberUserId", "ownerDisplayName", "ownerUserId", "resourceId",
                         "resourceKind", "role", "status"]
    assert (row["decryptable"], row["role"], row["direction"]) == (True, "editor", "outgoing")
    [incoming] = output(invitee("--json", "share", "grants"))
    assert (incoming["decryptable"], incoming["direction"]) == (True, "incoming")

    members = invitee("shared", "members", "--kind", "task", task_id)
    assert members.returncode == 0, members.stderr
    assert members.stdout.splitlines()[0].startswith("olga (owner)  [owner]  ")
    assert members.stdout.splitlines()[1] == f"ivan  [editor]  {invitee.id}"
    r = owner("shared", "members", "--kind", "project", task_id)
    assert (r.returncode, r.stdout, r.stderr) == (0, "", "0 member(s)\n")
