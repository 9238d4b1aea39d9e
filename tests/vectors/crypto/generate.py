#!/usr/bin/python3
"""Builds the test vectors of the sealing layer, independently of the C++ code.

Every format is assembled here by hand from the primitives (PyNaCl's libsodium
bindings, hashlib's BLAKE2b, the reference Argon2 library through ctypes,
python3-mnemonic): header bytes, associated data, nonces, JSON documents and
base64 text. The C++ tests open each vector and, given the same random draws,
must reproduce it byte for byte.

Run with Debian's /usr/bin/python3 (python3-nacl, python3-mnemonic, libargon2-1)
from anywhere; it rewrites the JSON files beside this script. Only the boxes
made by libsodium's own crypto_box_seal are random and change on every run.
"""
import base64
import ctypes
import ctypes.util
import hashlib
import json
import pathlib

import mnemonic
import nacl.bindings as nb
import nacl.public
import nacl.signing

HERE = pathlib.Path(__file__).resolve().parent


def det(label: str, n: int) -> bytes:
    """Fixed pseudo-random bytes, the same on every run."""
    out = b""
    counter = 0
    while len(out) < n:
        out += hashlib.sha512(f"{label}/{counter}".encode()).digest()
        counter += 1
    return out[:n]


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode()


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).decode().rstrip("=")


def hx(data: bytes) -> str:
    return data.hex()


def compact(obj) -> str:
    return json.dumps(obj, separators=(",", ":"), ensure_ascii=False)


# --- primitives -------------------------------------------------------------

def xchacha_seal(key: bytes, nonce: bytes, plaintext: bytes, aad: bytes) -> bytes:
    return nb.crypto_aead_xchacha20poly1305_ietf_encrypt(plaintext, aad, nonce, key)


def x25519_public(secret: bytes) -> bytes:
    return nb.crypto_scalarmult_base(secret)


def sealed_box(recipient_public: bytes, ephemeral_secret: bytes, message: bytes) -> bytes:
    """crypto_box_seal with a chosen ephemeral secret, built from its parts."""
    ephemeral_public = x25519_public(ephemeral_secret)
    nonce = hashlib.blake2b(ephemeral_public + recipient_public, digest_size=24).digest()
    shared = nb.crypto_box_beforenm(recipient_public, ephemeral_secret)
    tag_and_ciphertext = nb.crypto_box_afternm(message, nonce, shared)
    return ephemeral_public + tag_and_ciphertext


def argon2id(password: bytes, salt: bytes, mem_limit: int, ops_limit: int) -> bytes:
    """Argon2id v1.3, one lane, 32 bytes; memory cost in KiB = mem_limit // 1024.

    Computed with the reference library (libargon2) given the cost in KiB, and
    checked against libsodium's crypto_pwhash given the limit in bytes."""
    lib = ctypes.CDLL(ctypes.util.find_library("argon2") or "libargon2.so.1")
    out = ctypes.create_string_buffer(32)
    rc = lib.argon2id_hash_raw(
        ctypes.c_uint32(ops_limit), ctypes.c_uint32(mem_limit // 1024), ctypes.c_uint32(1),
        password, ctypes.c_size_t(len(password)), salt, ctypes.c_size_t(len(salt)),
        out, ctypes.c_size_t(32))
    assert rc == 0, f"argon2id_hash_raw failed: {rc}"
    ref = out.raw
    sodium = nb.crypto_pwhash_alg(32, password, salt, ops_limit, mem_limit, nb.crypto_pwhash_ALG_ARGON2ID13)
    assert ref == sodium, "libargon2 and libsodium disagree"
    return ref


# --- sealed blobs -----------------------------------------------------------

def sealed_blob(scheme: int, key: bytes, nonce: bytes, plaintext: bytes, binding: str, epoch: int) -> bytes:
    aad = binding.encode()
    if scheme == 3:
        aad += bytes([epoch])
    else:
        epoch = 0
    return bytes([scheme, 1, epoch]) + nonce + xchacha_seal(key, nonce, plaintext, aad)


def sealed_blob_vectors():
    cases = [
        ("v2 five bytes", 2, b"hello", "task:0190f0c2-1a2b-7c3d-8e4f-5a6b7c8d9e0f", 0),
        ("v2 empty plaintext", 2, b"", "comment:c1", 0),
        ("v2 two hundred bytes", 2, det("pt200", 200), "comment:abc", 0),
        ("v3 epoch 4", 3, b'{"name":"Roadmap"}', "project:p1", 4),
        ("v3 epoch 0", 3, b"x", "task:t", 0),
        ("v3 epoch 255 unicode binding", 3, "caf\u00e9 \u2713".encode(), "label:\u00e9\u2713", 255),
        ("v3 attachment bytes", 3, bytes(range(256)), "attachmentbytes:a-9", 7),
    ]
    out = []
    for i, (name, scheme, plaintext, binding, epoch) in enumerate(cases):
        key = det(f"blob-key-{i}", 32)
        nonce = det(f"blob-nonce-{i}", 24)
        blob = sealed_blob(scheme, key, nonce, plaintext, binding, epoch)
        out.append({"name": name, "scheme": scheme, "epoch": epoch if scheme == 3 else 0, "key": hx(key),
                    "nonce": hx(nonce), "plaintext": hx(plaintext), "binding": binding, "blob": b64(blob)})
    return {"seal": out}


# --- wrapped keys -----------------------------------------------------------

def wrapped(key_material: bytes, wrapping_key: bytes, nonce: bytes, aad: bytes) -> str:
    return b64(nonce + xchacha_seal(wrapping_key, nonce, key_material, aad))


def wrapped_key_vectors():
    plain = []
    for i, size in enumerate([32, 96, 1]):
        km, wk, nonce = det(f"wk-km-{i}", size), det(f"wk-key-{i}", 32), det(f"wk-nonce-{i}", 24)
        plain.append({"key_material": hx(km), "wrapping_key": hx(wk), "nonce": hx(nonce),
                      "text": wrapped(km, wk, nonce, b"")})
    v2 = []
    for i, (child, parent, pe, ce) in enumerate([
            ("task-1", "project-1", 2, 3), ("t", "p", 0, 0), ("c\u00e9", "p:x", 4294967295, 17)]):
        km, wk, nonce = det(f"v2-km-{i}", 32), det(f"v2-key-{i}", 32), det(f"v2-nonce-{i}", 24)
        aad = f"wrap-v2:{child}:{parent}:{pe}:{ce}"
        v2.append({"key_material": hx(km), "wrapping_key": hx(wk), "nonce": hx(nonce), "child_id": child,
                   "parent_id": parent, "parent_epoch": pe, "child_epoch": ce, "aad": aad,
                   "text": wrapped(km, wk, nonce, aad.encode())})
    v1 = []
    for i, (child, parent, pe) in enumerate([("task-old", "project-old", 1), ("a", "b", 0)]):
        km, wk, nonce = det(f"v1-km-{i}", 32), det(f"v1-key-{i}", 32), det(f"v1-nonce-{i}", 24)
        aad = f"wrap-v1:{child}:{parent}:{pe}"
        v1.append({"key_material": hx(km), "wrapping_key": hx(wk), "nonce": hx(nonce), "child_id": child,
                   "parent_id": parent, "parent_epoch": pe, "aad": aad,
                   "text": wrapped(km, wk, nonce, aad.encode())})
    fragment_key, rk, nonce = det("fragment-key", 32), det("fragment-rk", 32), det("fragment-nonce", 24)
    fragment = {"fragment_key": hx(fragment_key), "fragment_key_url": b64url(fragment_key), "rk": hx(rk),
                "nonce": hx(nonce), "wrapped_rk_fragment": wrapped(rk, fragment_key, nonce, b"")}
    return {"wrap": plain, "wrap_v2": v2, "wrap_v1": v1, "share_link": fragment}


# --- sealed boxes and grants ------------------------------------------------

def sealed_box_vectors():
    seal = []
    for i, message in enumerate([det("box-msg-0", 32), b"", det("box-msg-2", 100)]):
        secret = det(f"box-recipient-{i}", 32)
        public = x25519_public(secret)
        eph = det(f"box-eph-{i}", 32)
        box = sealed_box(public, eph, message)
        assert nb.crypto_box_seal_open(box, public, secret) == message
        seal.append({"recipient_secret": hx(secret), "recipient_public": hx(public), "ephemeral_secret": hx(eph),
                     "message": hx(message), "box": b64(box)})
    libsodium = []
    for i, message in enumerate([det("lsbox-0", 32), b"agent data key"]):
        secret = det(f"lsbox-recipient-{i}", 32)
        box = nacl.public.SealedBox(nacl.public.PublicKey(x25519_public(secret))).encrypt(message)
        libsodium.append({"recipient_secret": hx(secret), "message": hx(message), "box": b64(box)})
    return {"seal": seal, "libsodium_boxes": libsodium}


def grant_vectors():
    grants = []
    for i, (resource, member, role, epoch) in enumerate([
            ("project-1", "member-9", "editor", 7), ("t\u00e2che", "m", "viewer", 0),
            ("r", "m2", "admin", 4294967295)]):
        seed = det(f"owner-seed-{i}", 32)
        signing = nacl.signing.SigningKey(seed)
        owner_public = bytes(signing.verify_key)
        other_public = bytes(nacl.signing.SigningKey(det(f"other-seed-{i}", 32)).verify_key)
        text = f"grant-v1:{resource}:{member}:{role}:{epoch}"
        sig = signing.sign(text.encode()).signature
        payload = compact({"resourceId": resource, "memberId": member, "role": role, "keyEpoch": epoch,
                           "sig": b64(sig)})
        member_secret = det(f"member-secret-{i}", 32)
        member_public = x25519_public(member_secret)
        rk = det(f"grant-rk-{i}", 32)
        eph_rk, eph_role = det(f"grant-eph-rk-{i}", 32), det(f"grant-eph-role-{i}", 32)
        grants.append({
            "owner_seed": hx(seed), "owner_public": hx(owner_public),
            "owner_secret_libsodium": hx(seed + owner_public), "owner_secret_mismatched": hx(seed + other_public),
            "resource_id": resource, "member_id": member, "role": role, "key_epoch": epoch,
            "grant_text": text, "signature": b64(sig), "role_payload": payload,
            "member_secret": hx(member_secret), "member_public": hx(member_public), "rk": hx(rk),
            "ephemeral_rk": hx(eph_rk), "ephemeral_role": hx(eph_role),
            "sealed_rk": b64(sealed_box(member_public, eph_rk, rk)),
            "sealed_role": b64(sealed_box(member_public, eph_role, payload.encode())),
        })
    labels = []
    for i, label in enumerate(["Design review", "\u00e9t\u00e9 \"q\" \\ \n"]):
        secret = det(f"label-recipient-{i}", 32)
        eph = det(f"label-eph-{i}", 32)
        payload = compact({"v": 1, "label": label})
        labels.append({"label": label, "recipient_secret": hx(secret), "recipient_public": hx(x25519_public(secret)),
                       "ephemeral_secret": hx(eph), "payload": payload,
                       "sealed_label": b64(sealed_box(x25519_public(secret), eph, payload.encode()))})
    return {"grants": grants, "labels": labels}


# --- password keys and key material -----------------------------------------

AUTH_PREFIX = "plumvo-gate-derivex-kx9:"
AUTH_MARKER = "QuorbelLoginPhrase7#"


def password_vectors():
    argon = []
    for i, (password, mem, ops) in enumerate([
            ("correct horse", 8192, 1), ("p\u00e4ssword", 1048575, 1), ("", 65536, 3), ("x", 1048576, 2)]):
        salt = det(f"argon-salt-{i}", 16)
        argon.append({"password": password, "salt": hx(salt), "mem_limit": mem, "ops_limit": ops,
                      "key": hx(argon2id(password.encode(), salt, mem, ops))})

    mem, ops = 16777216, 2
    password = "hunter2 \u2603"
    auth_salt = det("auth-salt", 16)
    prelogin = {"authSalt": b64(auth_salt), "kdfAlgorithm": 1, "kdfMemLimit": mem, "kdfOpsLimit": ops,
                "requiresMigration": False}
    auth_hash = argon2id((AUTH_PREFIX + password).encode(), auth_salt, mem, ops)
    auth = {"password": password, "prelogin": prelogin, "auth_secret": AUTH_MARKER + b64(auth_hash)}

    salt_pw, dek, nonce = det("salt-pw", 16), det("account-dek", 32), det("dek-nonce", 24)
    password_key = argon2id(password.encode(), salt_pw, mem, ops)
    identity = wrapped(det("identity-blob", 96), dek, det("identity-nonce", 24), b"")
    material = {"schemeVersion": 2, "kdfAlgorithm": 1, "kdfMemLimit": mem, "kdfOpsLimit": ops,
                "saltPw": b64(salt_pw), "wrappedDekPw": wrapped(dek, password_key, nonce, b""),
                "saltRk": b64(det("salt-rk", 16)), "wrappedDekRk": b64(det("wrapped-dek-rk", 72)),
                "wrappedX25519Sk": identity}
    without_identity = dict(material, wrappedX25519Sk=None)
    # The same password key wrapping a key of the wrong size.
    short_dek = dict(material, wrappedDekPw=wrapped(dek[:31], password_key, det("short-dek-nonce", 24), b""))
    account = {"password": password, "key_material": material, "dek": hx(dek), "short_dek_material": short_dek,
               "serialized": compact(material), "serialized_without_identity": compact(without_identity)}
    return {"argon2id": argon, "auth_secret": auth, "account_dek": account}


def identity_vectors():
    dek = det("identity-dek", 32)
    x_secret, seed, nonce = det("identity-x25519", 32), det("identity-seed", 32), det("identity-wrap-nonce", 24)
    signing = nacl.signing.SigningKey(seed)
    ed_public = bytes(signing.verify_key)
    blob = x_secret + seed + ed_public
    return {"dek": hx(dek), "x25519_secret": hx(x_secret), "ed25519_seed": hx(seed), "nonce": hx(nonce),
            "ed25519_secret": hx(seed + ed_public), "x25519_public_key": b64(x25519_public(x_secret)),
            "ed25519_public_key": b64(ed_public), "wrapped_identity": wrapped(blob, dek, nonce, b"")}


# --- organization keys ------------------------------------------------------

CONTENT_KEY_CONTEXT = b"plumvo-team-cipher-seeds-k2"


def org_vectors():
    ok_priv = det("ok-priv", 32)
    content_key = hashlib.blake2b(CONTENT_KEY_CONTEXT, digest_size=32, key=ok_priv).digest()
    admin_secret, eph = det("admin-secret", 32), det("admin-eph", 32)
    rk, rk_eph = det("org-rk", 32), det("org-rk-eph", 32)
    entropy, salt, nonce = det("recovery-entropy", 16), det("recovery-salt", 16), det("recovery-nonce", 24)
    mem, ops = 65536, 2
    recovery_key = argon2id(entropy, salt, mem, ops)
    recovery_json = compact({"v": 1, "saltRk": b64(salt), "memLimit": mem, "opsLimit": ops,
                             "wrap": wrapped(ok_priv, recovery_key, nonce, b"")})
    org_id, label_id, project_id = "org-42", "label-7", "project-3"
    name_nonce, label_nonce, proj_nonce = det("org-name-nonce", 24), det("org-label-nonce", 24), det("proj-nonce", 24)
    project_key = det("org-project-key", 32)
    label_doc = {"name": "Urgent", "color": "#ff0000"}
    projection_doc = {"name": "Urgent", "description": "from the catalogue"}
    phrases = [{"entropy": hx(e), "phrase": mnemonic.Mnemonic("english").to_mnemonic(e)}
               for e in [bytes(16), b"\xff" * 16, b"\x7f" * 16, entropy, det("phrase-extra", 16)]]
    return {
        "ok_priv": hx(ok_priv), "public_key": hx(x25519_public(ok_priv)), "content_key": hx(content_key),
        "admin_secret": hx(admin_secret), "admin_public": hx(x25519_public(admin_secret)),
        "admin_ephemeral": hx(eph), "admin_seal": b64(sealed_box(x25519_public(admin_secret), eph, ok_priv)),
        "rk": hx(rk), "rk_ephemeral": hx(rk_eph), "rk_sealed_to_org": b64(sealed_box(x25519_public(ok_priv), rk_eph, rk)),
        "recovery": {"entropy": hx(entropy), "salt": hx(salt), "mem_limit": mem, "ops_limit": ops, "nonce": hx(nonce),
                     "json": recovery_json, "blob": b64(recovery_json.encode()),
                     "phrase": mnemonic.Mnemonic("english").to_mnemonic(entropy)},
        "name": {"org_id": org_id, "name": "Acme \u00e9quipe", "epoch": 2, "nonce": hx(name_nonce),
                 "sealed": b64(sealed_blob(3, content_key, name_nonce, compact({"name": "Acme \u00e9quipe"}).encode(),
                                           f"org:{org_id}", 2))},
        "label": {"org_id": org_id, "label_id": label_id, "epoch": 5, "nonce": hx(label_nonce), "doc": label_doc,
                  "sealed": b64(sealed_blob(3, content_key, label_nonce, compact(label_doc).encode(),
                                            f"orglabel:{org_id}:{label_id}", 5))},
        "projection": {"org_id": org_id, "project_id": project_id, "label_id": label_id, "epoch": 1,
                       "project_key": hx(project_key), "nonce": hx(proj_nonce), "doc": projection_doc,
                       "sealed": b64(sealed_blob(3, project_key, proj_nonce, compact(projection_doc).encode(),
                                                 f"orglabelprojection:{org_id}:{project_id}:{label_id}", 1))},
        "phrases": phrases,
    }


# --- content documents ------------------------------------------------------

TRICKY = "q\"b\\s/ \b\f\n\r\t \x01\x1f\x7f \u00e9\u2028\U0001F600"

DOCUMENTS = [
    # (document, fields as given, JSON object in written key order)
    ("TaskContent", {"title": "Buy milk"}, {"title": "Buy milk", "details": None}),
    ("TaskContent", {"title": TRICKY, "details": ""}, {"title": TRICKY, "details": ""}),
    ("HabitContent", {"name": "Run"}, {"name": "Run", "description": None, "unit": None}),
    ("HabitContent", {"name": "Read", "unit": "pages"}, {"name": "Read", "description": None, "unit": "pages"}),
    ("NamedContent", {"name": "Work"}, {"name": "Work"}),
    ("NamedContent", {"name": "Work", "description": "d"}, {"name": "Work", "description": "d"}),
    ("NamedContent", {"name": "W", "color": "#112233", "description": "x"},
     {"name": "W", "color": "#112233", "description": "x"}),
    ("CommentContent", {"body": "Looks good [Ann](user:0190f0c2-1a2b-7c3d-8e4f-5a6b7c8d9e0f)"},
     {"body": "Looks good [Ann](user:0190f0c2-1a2b-7c3d-8e4f-5a6b7c8d9e0f)"}),
    ("AttachmentContent", {"fileName": "r\u00e9sum\u00e9.pdf"}, {"fileName": "r\u00e9sum\u00e9.pdf", "thumbnailDataUrl": None}),
    ("AttachmentContent", {"fileName": "a.png", "thumbnailDataUrl": "data:image/png;base64,AAAA"},
     {"fileName": "a.png", "thumbnailDataUrl": "data:image/png;base64,AAAA"}),
    ("CalendarBlockContent", {"title": "Standup", "location": "Room 1"}, {"title": "Standup", "location": "Room 1"}),
    ("CalendarBlockContent", {"title": "Focus", "description": "no calls"}, {"title": "Focus", "description": "no calls"}),
    ("HabitCategoryContent", {"name": "Health", "iconKey": "heart"}, {"name": "Health", "iconKey": "heart"}),
    ("ChecklistItemContent", {"text": "Stretch"}, {"text": "Stretch"}),
    ("CheckInContent", {}, {"note": None}),
    ("CheckInContent", {"note": "felt great"}, {"note": "felt great"}),
]


def content_vectors():
    docs = [{"type": t, "fields": f, "json": compact(j)} for t, f, j in DOCUMENTS]
    sealed = []
    for i, (t, f, j, binding, scheme, epoch) in enumerate([
            (*DOCUMENTS[0], "task:t-1", 2, 0), (*DOCUMENTS[4], "project:p-1", 3, 9),
            (*DOCUMENTS[7], "comment:c-1", 3, 0), (*DOCUMENTS[9], "attachment:a-1", 3, 3),
            (*DOCUMENTS[13], "habitchecklistitem:h-1", 2, 0)]):
        key, nonce = det(f"content-key-{i}", 32), det(f"content-nonce-{i}", 24)
        text = compact(j)
        sealed.append({"type": t, "fields": f, "json": text, "key": hx(key), "binding": binding, "scheme": scheme,
                       "epoch": epoch, "nonce": hx(nonce),
                       "sealed": b64(sealed_blob(scheme, key, nonce, text.encode(), binding, epoch))})
    return {"documents": docs, "sealed": sealed}


def main():
    outputs = {
        "sealed_blob.json": sealed_blob_vectors(),
        "wrapped_key.json": wrapped_key_vectors(),
        "sealed_box.json": sealed_box_vectors(),
        "grant.json": grant_vectors(),
        "password_kdf.json": password_vectors(),
        "sharing_identity.json": identity_vectors(),
        "org_keys.json": org_vectors(),
        "content_documents.json": content_vectors(),
    }
    for name, data in outputs.items():
        (HERE / name).write_text(json.dumps(data, indent=2, ensure_ascii=False) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
