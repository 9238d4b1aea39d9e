"""An independent client for the simulator's own tests: it signs in and unlocks key material
with PyNaCl alone, sharing no code with the simulator's key-making side."""
import base64
import json
import os
import time
import uuid

import nacl.bindings
import nacl.public
import nacl.pwhash
import nacl.signing


def b64decode(text):
    raw = base64.b64decode(text, validate=True)
    assert base64.b64encode(raw).decode() == text, "non-canonical base64"
    return raw


def argon2id(password: bytes, salt: bytes, mem_limit: int, ops_limit: int) -> bytes:
    return nacl.pwhash.argon2id.kdf(32, password, salt, opslimit=ops_limit, memlimit=mem_limit)


def auth_secret(password: str, prelogin: dict) -> str:
    assert prelogin["kdfAlgorithm"] == 1
    digest = argon2id(b"plumvo-gate-derivex-kx9:" + password.encode(), b64decode(prelogin["authSalt"]),
                      prelogin["kdfMemLimit"], prelogin["kdfOpsLimit"])
    return "QuorbelLoginPhrase7#" + base64.b64encode(digest).decode()


def open_wrapped(wrapped: str, key: bytes, aad: bytes = b"") -> bytes:
    raw = b64decode(wrapped)
    return nacl.bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(raw[24:], aad, raw[:24], key)


def unwrap_dek(key_material: dict, password: str) -> bytes:
    assert key_material["kdfAlgorithm"] == 1
    password_key = argon2id(password.encode(), b64decode(key_material["saltPw"]),
                            key_material["kdfMemLimit"], key_material["kdfOpsLimit"])
    dek = open_wrapped(key_material["wrappedDekPw"], password_key)
    assert len(dek) == 32
    return dek


def unwrap_identity(key_material: dict, dek: bytes):
    """(x25519 public, ed25519 public) of the wrapped identity, as base64."""
    blob = open_wrapped(key_material["wrappedX25519Sk"], dek)
    assert len(blob) == 96
    x_public = bytes(nacl.public.PrivateKey(blob[:32]).public_key)
    ed_public = bytes(nacl.signing.SigningKey(blob[32:64]).verify_key)
    assert ed_public == blob[64:]
    return base64.b64encode(x_public).decode(), base64.b64encode(ed_public).decode()


def open_sealed_box(sealed: str, secret: bytes) -> bytes:
    return nacl.public.SealedBox(nacl.public.PrivateKey(secret)).decrypt(b64decode(sealed))


def open_sealed_blob(sealed: str, key: bytes, binding: str) -> dict:
    raw = b64decode(sealed)
    assert raw[0] in (2, 3), "expected a scheme-2 or scheme-3 blob"
    aad = binding.encode() + (bytes([raw[2]]) if raw[0] == 3 else b"")
    plain = nacl.bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(raw[27:], aad, raw[3:27], key)
    return json.loads(plain)


def seal_bytes(plain: bytes, key: bytes, binding: str, epoch=None) -> bytes:
    """A sealed blob as a client writes it: scheme 2 under the account key, scheme 3 with an epoch."""
    nonce = os.urandom(24)
    scheme = 2 if epoch is None else 3
    aad = binding.encode() + (b"" if epoch is None else bytes([epoch]))
    sealed = nacl.bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(plain, aad, nonce, key)
    return bytes([scheme, 1, epoch or 0]) + nonce + sealed


def seal(document: dict, key: bytes, binding: str, epoch=None) -> str:
    plain = json.dumps(document, separators=(",", ":"), ensure_ascii=False).encode()
    return base64.b64encode(seal_bytes(plain, key, binding, epoch)).decode()


def task_content(title, details=None) -> dict:
    return {"title": title, "details": details}


def wrap(material: bytes, key: bytes, aad: bytes = b"") -> str:
    nonce = os.urandom(24)
    return base64.b64encode(nonce + nacl.bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(
        material, aad, nonce, key)).decode()


def wrap_child(child_key: bytes, parent_key: bytes, child, parent, parent_epoch, child_epoch) -> str:
    return wrap(child_key, parent_key, f"wrap-v2:{child}:{parent}:{parent_epoch}:{child_epoch}".encode())


def uuid7() -> str:
    """A version-7 UUID: milliseconds since the epoch, then random bits."""
    value = (int(time.time() * 1000) << 80) | int.from_bytes(os.urandom(10), "big")
    value = (value & ~(0xF << 76)) | (0x7 << 76)
    value = (value & ~(0x3 << 62)) | (0x2 << 62)
    return str(uuid.UUID(int=value))


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def header(self, name):
        values = self.header_values(name)
        return values[0] if values else None

    def header_values(self, name):
        return [v for k, v in self.headers if k.lower() == name.lower()]

    def json(self):
        return json.loads(self.body)


def call(sim, method, path, token=None, body=None, headers=None):
    """One API request as the client would send it: JSON body, optional bearer token."""
    sent = dict(headers or {})
    data = None
    if body is not None:
        data = json.dumps(body).encode()
        sent.setdefault("Content-Type", "application/json")
    if token is not None:
        sent["Authorization"] = f"Bearer {token}"
    status, answer_headers, answer_body = sim.raw(method, path, data, sent)
    return Answer(status, answer_headers, answer_body)


def login(sim, email, password, turnstile=None):
    """The password login as a client runs it; returns the login answer."""
    prelogin = call(sim, "GET", "/api/auth/prelogin?email=" + email.replace("@", "%40")).json()
    headers = {"X-Turnstile-Token": turnstile} if turnstile is not None else None
    return call(sim, "POST", "/api/auth/login", body={"email": email, "authSecret": auth_secret(password, prelogin)},
                headers=headers)
