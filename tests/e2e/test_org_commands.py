"""The organization commands against the simulator: founding with the recovery phrase, a
second account invited, claimed, sealed and promoted, the key rotation (whose phrase opens
the new key, also when the last step fails), organization projects re-keyed, a member
removed while one project's listing fails, the refusals and the dry runs."""
import base64
import json
import urllib.parse

import nacl.bindings
import nacl.public
import nacl.pwhash
import pytest
from mnemonic import Mnemonic

from auth_support import EMAIL, PASSWORD, kv, paths, store  # noqa: F401

BOB, BOB_PASSWORD = "bob@korvella.example", "bob's own long password"
NOT_A_TTY = ("korvella: configuration error: refusing a destructive operation without --yes (stdin is not a TTY); "
             "pass --yes to confirm")
RECOVERY_NOTICE = ("\nkorvella: ORGANIZATION RECOVERY PHRASE \u2014 write these 12 words down now. They are the only\n"
                   "way to recover this organization's content if every admin loses their vault. Korvella has no\n"
                   "copy: nobody, including the operator, can reissue them.\n")


def b64(text):
    return base64.b64decode(text, validate=True)


def recover(phrase, blob):
    """The organization key a RecoveryWrap holds, opened with the twelve words alone."""
    document = json.loads(b64(blob))
    entropy = bytes(Mnemonic("english").to_entropy(phrase))
    key = nacl.pwhash.argon2id.kdf(32, entropy, b64(document["saltRk"]), opslimit=document["opsLimit"],
                                   memlimit=document["memLimit"])
    wrapped = b64(document["wrap"])
    return nacl.bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(wrapped[24:], b"", wrapped[:24], key)


def unseal(sealed, secret):
    return nacl.public.SealedBox(nacl.public.PrivateKey(b64(secret))).decrypt(b64(sealed))


def grants_of(sim, org_id, kind, epoch):
    return [g for g in sim.org(org_id)["grants"] if g["kind"] == kind and g["keyEpoch"] == epoch]


def phrase_and_json(stdout):
    body, _, phrase = stdout.rstrip("\n").rpartition("\n")
    return phrase, json.loads(body)


@pytest.fixture
def people(sim, kv):
    """Ada (the current account here) and Bob, both with published sharing keys."""
    bob = sim.create_account(BOB, BOB_PASSWORD, sharingIdentity=True)
    kv.login(email=BOB, password=BOB_PASSWORD)
    ada = sim.create_account(EMAIL, PASSWORD, sharingIdentity=True)
    kv.login()
    sim.clear_requests()
    return {"ada": ada, "bob": bob}


def as_bob(kv, *args, **kw):
    return kv.korvella("--email", BOB, *args, **kw)


def found(kv, name="Acme", *extra):
    r = kv.korvella("org", "add", *extra, input=name + "\n")
    assert r.returncode == 0, r.stderr
    phrase, view = phrase_and_json(r.stdout)
    return view["id"], phrase, r


def test_add_prints_the_phrase_once_and_it_recovers_the_key(sim, kv, people):
    org_id, phrase, r = found(kv, "Acme", "--color", "teal")
    assert r.stderr == "applied.\n" + RECOVERY_NOTICE
    view = json.loads(r.stdout.rstrip("\n").rpartition("\n")[0])
    assert (view["name"], view["isOwner"], view["keyEpoch"], view["avatarColor"]) == ("Acme", True, 0, "teal")
    assert len(phrase.split(" ")) == 12
    key = b64(sim.org(org_id)["privateKeys"]["0"])
    [wrap] = grants_of(sim, org_id, "RecoveryWrap", 0)
    assert recover(phrase, wrap["sealedBlob"]) == key
    [seal] = grants_of(sim, org_id, "AdminSeal", 0)
    assert unseal(seal["sealedBlob"], people["ada"]["x25519Sk"]) == key
    assert not sim.plaintext_sent(phrase)["found"]
    [name] = sim.blobs(path="/api/orgs/", field="encryptedName")
    assert (name["binding"], name["scheme"], name["epoch"], name["opened"]) == (f"org:{org_id}", 3, 0, True)


def test_add_with_json_keeps_the_phrase_in_the_one_object(sim, kv, people):
    r = kv.korvella("org", "add", "--json", "--glyph", "A", input="Acme\n")
    assert (r.returncode, r.stderr) == (0, "")
    view = json.loads(r.stdout)
    assert len(view["recoveryPhrase"].split(" ")) == 12 and view["avatarGlyph"] == "A"
    [avatar] = [q for q in sim.requests() if q["path"].endswith("/avatar")]
    assert json.loads(avatar["body"]) == {"color": None, "glyph": "A"}


def test_add_dry_run_needs_the_name_and_sends_nothing(sim, kv, people):
    r = kv.korvella("org", "add", "--dry-run", "--glyph", "A", input="Acme\n")
    assert json.loads(r.stdout) == {"color": None, "glyph": "A", "name": "Acme"}
    assert sim.requests() == []


def test_member_invited_claimed_sealed_then_promoted(sim, kv, people):
    org_id, _, _ = found(kv)
    r = kv.korvella("org", "invite", "create", org_id, "--email", f"  {BOB} ")
    assert r.returncode == 0, r.stderr
    created = json.loads(r.stdout)
    assert (created["role"], created["orgId"]) == ("Member", org_id)
    [invite] = sim.org_invites(BOB)
    r = as_bob(kv, "org", "invite", "claim", input=f"  {invite['token']}\n")
    assert (r.returncode, json.loads(r.stdout)["orgId"]) == (0, org_id), r.stderr
    [claim] = [q for q in sim.requests() if q["path"].endswith("/claim")]
    assert urllib.parse.quote(invite["token"], safe="") in claim["target"]
    r = kv.korvella("org", "invite", "list", org_id)
    assert r.stdout == f"{invite['id']}  [Member / claimed, awaiting seal]  expires \u2014\n"
    r = kv.korvella("org", "invite", "seal")
    assert json.loads(r.stdout) == {"invites": [{"inviteId": invite["id"], "orgId": org_id, "role": "Member",
                                                 "sealed": True}]}
    [seal] = [q for q in sim.requests() if q["path"].endswith("/seal")]
    assert json.loads(seal["body"]) == {"keyEpoch": 0}
    # A plain member sees the organization but cannot open its name.
    assert as_bob(kv, "org", "list").stdout == f"<encrypted>  [member]  {org_id}\n"
    bob_id = people["bob"]["userId"]
    r = kv.korvella("org", "member", "role", org_id, bob_id, "--role", " ADMIN ")
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout)["role"] == "Admin"
    [promotion] = grants_of(sim, org_id, "AdminSeal", 0)[1:]
    assert unseal(promotion["sealedBlob"], people["bob"]["x25519Sk"]) == b64(sim.org(org_id)["privateKeys"]["0"])
    assert as_bob(kv, "org", "list").stdout == f"Acme  [member]  {org_id}\n"


def test_admin_invitation_is_sealed_only_once_confirmed(sim, kv, people):
    org_id, _, _ = found(kv)
    assert kv.korvella("org", "invite", "create", org_id, "--email", BOB, "--role", "admin").returncode == 0
    [invite] = sim.org_invites(BOB)
    assert as_bob(kv, "org", "invite", "claim", input=invite["token"]).returncode == 0
    r = kv.korvella("org", "invite", "seal", "--org", org_id)
    assert r.returncode == 0
    [row] = json.loads(r.stdout)["invites"]
    assert (row["sealed"], row["error"]) == (False, NOT_A_TTY[len("korvella: "):])
    assert not [q for q in sim.requests() if q["path"].endswith("/seal")]
    r = kv.korvella("org", "invite", "seal", "--org", org_id, "--yes")
    assert json.loads(r.stdout)["invites"][0]["sealed"] is True
    [bobs] = [g for g in grants_of(sim, org_id, "AdminSeal", 0) if g["granteeUserId"] == people["bob"]["userId"]]
    assert unseal(bobs["sealedBlob"], people["bob"]["x25519Sk"]) == b64(sim.org(org_id)["privateKeys"]["0"])


def test_rotation_rekeys_projects_and_its_phrase_opens_the_new_key(sim, kv, people):
    org_id, old_phrase, _ = found(kv)
    assert kv.korvella("org", "member", "add", org_id, "--email", BOB).returncode == 0
    projects = [sim.create_org_project(org_id, name=f"P{i}", members=[{"email": BOB, "role": "editor"}])
                for i in range(2)]
    r = kv.korvella("org", "rotate-key", org_id, "--dry-run")
    assert json.loads(r.stdout)["projectsToRegate"] == 2
    assert not [q for q in sim.requests() if q["method"] != "GET"]
    r = kv.korvella("org", "rotate-key", org_id, "--yes")
    assert r.returncode == 0, r.stderr
    phrase, result = phrase_and_json(r.stdout)
    assert phrase != old_phrase
    assert (result["keyEpoch"], result["finalized"], result["adminsResealed"]) == (1, True, 1)
    assert [(p["projectId"], p["rekeyed"], p["epochAdvanced"], p["gateResealed"]) for p in result["projects"]] == \
        [(p["record"]["id"], True, 1, True) for p in projects]
    new_key = b64(sim.org(org_id)["privateKeys"]["1"])
    [wrap] = grants_of(sim, org_id, "RecoveryWrap", 1)
    assert recover(phrase, wrap["sealedBlob"]) == new_key
    assert grants_of(sim, org_id, "AdminSeal", 0) == []  # the old key is purged
    # Bob, still a project member, received the new project key at epoch 1.
    sealed = [b for b in sim.blobs(kind="sealedKey") if b.get("epoch") == 1]
    assert len(sealed) == 2 and all(b["opened"] for b in sealed)


def test_rotation_whose_purge_fails_still_shows_the_new_phrase(sim, kv, people):
    org_id, _, _ = found(kv)
    sim.add_fault(f"/api/orgs/{org_id}/rotate-key/finalize", status=500, body="purge failed")
    r = kv.korvella("org", "rotate-key", org_id, "--yes")
    assert r.returncode == 1
    assert r.stderr.endswith("korvella: api error 500: purge failed\n")
    phrase, result = phrase_and_json(r.stdout)
    assert (result["finalized"], result["finalizeError"]) == (False, "api error 500: purge failed")
    [wrap] = grants_of(sim, org_id, "RecoveryWrap", 1)
    assert recover(phrase, wrap["sealedBlob"]) == b64(sim.org(org_id)["privateKeys"]["1"])


def test_member_removal_goes_on_past_a_project_whose_grants_fail(sim, kv, people):
    org_id, _, _ = found(kv)
    assert kv.korvella("org", "member", "add", org_id, "--email", BOB).returncode == 0
    projects = [sim.create_org_project(org_id, name=f"P{i}")["record"]["id"] for i in range(2)]
    sim.clear_requests()
    sim.add_fault("/api/sharing/grants", status=503, body="grants down", times=1)
    r = kv.korvella("org", "member", "rm", org_id, people["bob"]["userId"], "--yes")
    assert r.returncode == 0, r.stderr
    report = json.loads(r.stdout)
    rotation = report["rotation"]
    assert (rotation["ran"], rotation["projectCount"], rotation["rotatedCount"]) == (True, 2, 1)
    first, second = rotation["projects"]
    assert (first["projectId"], first["rotated"]) == (projects[0], False)
    assert "api error 503" in first["error"]
    assert (second["projectId"], second["rotated"], second["epochAdvanced"]) == (projects[1], True, 1)


def test_refusals_come_before_any_request(sim, kv, people):
    r = kv.korvella("org", "member", "add", "some-org", "--email", BOB, "--role", " Owner ")
    assert (r.returncode, r.stderr) == (1, "korvella: refused: unknown organization role 'owner' (expected "
                                           "'admin' or 'member')\n")
    r = kv.korvella("org", "member", "role", "some-org", "user-1", "--role", "member")
    assert (r.returncode, r.stderr) == (6, NOT_A_TTY + "\n")
    r = kv.korvella("org", "billing", "seats", "some-org", "--seats", "3")
    assert r.returncode == 6
    assert sim.requests() == []
    r = kv.korvella("org", "rename", "not-mine", input="New\n")
    assert (r.returncode, r.stderr) == (1, "korvella: refused: the organization is unavailable to this session\n")


def test_dry_runs_send_no_write(sim, kv, people):
    org_id, _, _ = found(kv)
    sim.clear_requests()
    for args in (["org", "member", "rm", org_id, "someone", "--no-rotate"], ["org", "rm", org_id],
                 ["org", "leave", org_id], ["org", "invite", "rm", "inv-1"], ["org", "avatar", org_id, "--clear"],
                 ["org", "billing", "seats", org_id, "--seats", "9"], ["org", "billing", "resume", org_id],
                 ["org", "invite", "create", org_id, "--email", BOB], ["org", "member", "add", org_id, "--email", BOB,
                                                                        "--role", "admin"]):
        r = kv.korvella(*args, "--dry-run")
        assert r.returncode == 0, (args, r.stderr)
        assert r.stderr.startswith("[dry-run] "), args
    assert [q for q in sim.requests() if q["method"] != "GET"] == []


def test_rename_and_avatar_show_the_owner_as_the_listing_does(sim, kv, people):
    org_id, _, _ = found(kv)
    r = kv.korvella("org", "rename", org_id, input="Acme Two\n")
    assert r.returncode == 0, r.stderr
    view = json.loads(r.stdout)
    assert (view["name"], view["isOwner"]) == ("Acme Two", True)
    view = json.loads(kv.korvella("org", "avatar", org_id, "--color", "red").stdout)
    assert (view["avatarColor"], view["avatarGlyph"], view["isOwner"], view["name"]) == ("red", None, True, "Acme Two")
    assert kv.korvella("org", "list").stdout == f"Acme Two  [owner]  {org_id}\n"


def test_plan_and_billing(sim, kv, people):
    org_id, _, _ = found(kv)
    plan = json.loads(kv.korvella("org", "plan", org_id, "--refresh").stdout)
    assert len(plan) == 13 and plan["seatsUsed"] == 1
    assert sim.requests(path=f"/api/orgs/{org_id}/plan")[-1]["query"] == "refresh=1"
    r = kv.korvella("org", "billing", "seats", org_id, "--seats", "9", "--yes")
    assert json.loads(r.stdout) == {"effectiveAt": None, "orgId": org_id, "targetSeats": 9, "timing": "immediate"}
    [seats] = sim.requests(path=f"/api/orgs/{org_id}/billing/seats")
    keys = [v for k, v in seats["headers"] if k.lower() == "idempotency-key"]
    assert len(keys) == 1 and keys[0].startswith("cli-")
    r = kv.korvella("org", "billing", "seats", org_id, "--seats", "-1", "--yes")
    assert (r.returncode, r.stderr) == (1, "korvella: refused: a seat count cannot be negative\n")
    r = kv.korvella("org", "billing", "checkout", org_id)
    assert json.loads(r.stdout)["url"].startswith("https://billing.example/checkout")
    [checkout] = sim.requests(path=f"/api/orgs/{org_id}/billing/checkout")
    assert json.loads(checkout["body"]) == {}
