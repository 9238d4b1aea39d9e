"""Key material made with PyNaCl, and the opening of what clients seal.

A real service never opens anything a client seals. The simulator makes accounts, agents
and shared keys a real client could unlock, and, as a test bench, opens what clients send
with the keys it knows (vault.py) to check that everything left the machine sealed, under
the right key and binding.
"""
import base64
import binascii
import json

import nacl.bindings
import nacl.exceptions
import nacl.pwhash
import nacl.public
import nacl.signing
import nacl.utils

KDF_ARGON2ID = 1
KEY_BYTES = 32
SALT_BYTES = 16
NONCE_BYTES = 24

# Fixed texts of the auth-secret derivation: the password is prefixed before hashing and the
# encoded hash carries a marker, so the value sent at login can never equal the password key.
AUTH_SECRET_PREFIX = b"plumvo-gate-derivex-kx9:"
AUTH_SECRET_MARKER = "QuorbelLoginPhrase7#"


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode("ascii")


def unb64(text: str) -> bytes:
    """Strict standard base64: padding required, no whitespace, canonical trailing bits."""
    if not isinstance(text, str):
        raise ValueError("not a string")
    try:
        raw = base64.b64decode(text.encode("ascii"), validate=True)
    except (binascii.Error, UnicodeEncodeError) as exc:
        raise ValueError(f"invalid base64: {exc}") from None
    if b64(raw) != text:
        raise ValueError("non-canonical base64")
    return raw


def random_bytes(n: int) -> bytes:
    return nacl.utils.random(n)


def argon2id(password: bytes, salt: bytes, mem_limit: int, ops_limit: int) -> bytes:
    return nacl.pwhash.argon2id.kdf(KEY_BYTES, password, salt, opslimit=ops_limit, memlimit=mem_limit)


def derive_auth_secret(password: str, auth_salt: bytes, mem_limit: int, ops_limit: int) -> str:
    digest = argon2id(AUTH_SECRET_PREFIX + password.encode("utf-8"), auth_salt, mem_limit, ops_limit)
    return AUTH_SECRET_MARKER + b64(digest)


BLOB_HEADER_BYTES = 3
BLOB_MIN_BYTES = BLOB_HEADER_BYTES + NONCE_BYTES
SCHEME_ACCOUNT, SCHEME_RESOURCE = 2, 3


class OpenFailed(Exception):
    """A sealed blob, wrapped key or sealed box that does not open under the key tried."""


def aead_seal(key: bytes, nonce: bytes, plaintext: bytes, aad: bytes) -> bytes:
    return nacl.bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(plaintext, aad, nonce, key)


def aead_open(key: bytes, nonce: bytes, ciphertext: bytes, aad: bytes) -> bytes:
    try:
        return nacl.bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(ciphertext, aad, nonce, key)
    except nacl.exceptions.CryptoError:
        raise OpenFailed("authentication failed") from None


def wrap_key(material: bytes, wrapping_key: bytes) -> str:
    """Nonce followed by ciphertext and tag, empty associated data, as base64."""
    nonce = random_bytes(NONCE_BYTES)
    return b64(nonce + aead_seal(wrapping_key, nonce, material, b""))


def seal_blob_v2(plaintext: bytes, key: bytes, binding: str) -> str:
    """A scheme-2 sealed blob: header [2, 1, 0], nonce, ciphertext bound to kind:id."""
    return b64(seal_blob(plaintext, key, binding))


def blob_aad(binding: str, scheme: int, epoch: int) -> bytes:
    # Under scheme 3 the epoch byte is bound too, so a blob cannot be passed off as another epoch's.
    aad = binding.encode("utf-8")
    return aad + bytes([epoch]) if scheme == SCHEME_RESOURCE else aad


def seal_blob(plaintext: bytes, key: bytes, binding: str, epoch=None) -> bytes:
    """Scheme 2 (account key) without an epoch, scheme 3 (resource key) with one."""
    scheme = SCHEME_ACCOUNT if epoch is None else SCHEME_RESOURCE
    header = bytes([scheme, 1, epoch or 0])
    nonce = random_bytes(NONCE_BYTES)
    return header + nonce + aead_seal(key, nonce, plaintext, blob_aad(binding, scheme, epoch or 0))


def blob_header(raw: bytes):
    """(scheme, epoch) of a sealed blob, None when it is too short to be one."""
    if len(raw) < BLOB_MIN_BYTES:
        return None
    return raw[0], raw[2]


def open_blob(raw: bytes, key: bytes, binding: str) -> bytes:
    header = blob_header(raw)
    if header is None or header[0] not in (SCHEME_ACCOUNT, SCHEME_RESOURCE):
        raise OpenFailed("not a sealed blob of scheme 2 or 3")
    scheme, epoch = header
    return aead_open(key, raw[BLOB_HEADER_BYTES:BLOB_MIN_BYTES], raw[BLOB_MIN_BYTES:],
                     blob_aad(binding, scheme, epoch))


def wrap_v2_aad(child: str, parent: str, parent_epoch: int, child_epoch: int) -> bytes:
    return f"wrap-v2:{child}:{parent}:{parent_epoch}:{child_epoch}".encode("utf-8")


def wrap_v1_aad(child: str, parent: str, parent_epoch: int) -> bytes:
    return f"wrap-v1:{child}:{parent}:{parent_epoch}".encode("utf-8")


def wrap_key_bound(material: bytes, wrapping_key: bytes, aad: bytes) -> str:
    nonce = random_bytes(NONCE_BYTES)
    return b64(nonce + aead_seal(wrapping_key, nonce, material, aad))


def unwrap_key(text: str, wrapping_key: bytes, aad: bytes = b"") -> bytes:
    try:
        raw = unb64(text)
    except ValueError as exc:
        raise OpenFailed(str(exc)) from None
    if len(raw) <= NONCE_BYTES:
        raise OpenFailed("wrapped key too short")
    return aead_open(wrapping_key, raw[:NONCE_BYTES], raw[NONCE_BYTES:], aad)


def compact_json(value) -> bytes:
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def seal_box(message: bytes, recipient_public: bytes) -> str:
    return b64(nacl.public.SealedBox(nacl.public.PublicKey(recipient_public)).encrypt(message))


def open_box(text: str, secret: bytes) -> bytes:
    try:
        return nacl.public.SealedBox(nacl.public.PrivateKey(secret)).decrypt(unb64(text))
    except (ValueError, nacl.exceptions.CryptoError, TypeError):
        raise OpenFailed("sealed box does not open") from None


def sign(seed: bytes, message: bytes) -> bytes:
    return nacl.signing.SigningKey(seed).sign(message).signature


def verify(public: bytes, message: bytes, signature: bytes) -> bool:
    try:
        nacl.signing.VerifyKey(public).verify(message, signature)
        return True
    except (nacl.exceptions.BadSignatureError, ValueError, TypeError):
        return False


def role_payload(seed: bytes, resource_id: str, member_id: str, role: str, epoch: int) -> bytes:
    """The owner-signed role of a grant, as a member opens it from its sealed role."""
    signature = sign(seed, f"grant-v1:{resource_id}:{member_id}:{role}:{epoch}".encode("utf-8"))
    return compact_json({"resourceId": resource_id, "memberId": member_id, "role": role,
                         "keyEpoch": epoch, "sig": b64(signature)})


def x25519_public(secret: bytes) -> bytes:
    return bytes(nacl.public.PrivateKey(secret).public_key)


def ed25519_public(seed: bytes) -> bytes:
    return bytes(nacl.signing.SigningKey(seed).verify_key)


class NewAccountKeys:
    """Everything made for a new account: the data key, the login verifier and the record."""

    def __init__(self, password: str, mem_limit: int, ops_limit: int, scheme_version: int):
        self.dek = random_bytes(KEY_BYTES)
        self.auth_salt = random_bytes(SALT_BYTES)
        self.auth_secret = derive_auth_secret(password, self.auth_salt, mem_limit, ops_limit)
        salt_pw = random_bytes(SALT_BYTES)
        password_key = argon2id(password.encode("utf-8"), salt_pw, mem_limit, ops_limit)
        # The recovery door is never opened by the client, so a random key stands in for the
        # one a recovery phrase would give; the record keeps its full shape.
        salt_rk = random_bytes(SALT_BYTES)
        recovery_key = random_bytes(KEY_BYTES)
        self.key_material = {
            "schemeVersion": scheme_version,
            "kdfAlgorithm": KDF_ARGON2ID,
            "kdfMemLimit": mem_limit,
            "kdfOpsLimit": ops_limit,
            "saltPw": b64(salt_pw),
            "wrappedDekPw": wrap_key(self.dek, password_key),
            "saltRk": b64(salt_rk),
            "wrappedDekRk": wrap_key(self.dek, recovery_key),
            "wrappedX25519Sk": None,
        }


class SharingIdentity:
    """An X25519 and an Ed25519 key pair, wrapped under a data key as one 96-byte blob."""

    def __init__(self, dek: bytes):
        self.x25519_secret = random_bytes(KEY_BYTES)
        self.ed25519_seed = random_bytes(KEY_BYTES)
        self.x25519_public = x25519_public(self.x25519_secret)
        self.ed25519_public = ed25519_public(self.ed25519_seed)
        blob = self.x25519_secret + self.ed25519_seed + self.ed25519_public
        self.wrapped = wrap_key(blob, dek)


class AgentKeys:
    def __init__(self):
        self.x25519_secret = random_bytes(KEY_BYTES)
        self.ed25519_seed = random_bytes(KEY_BYTES)
        self.x25519_public = x25519_public(self.x25519_secret)
        self.ed25519_public = ed25519_public(self.ed25519_seed)

    def bundle(self) -> str:
        """The key bundle a device keeps for the agent: compact JSON, keys in byte order."""
        return compact_json({"ed25519Sk": b64(self.ed25519_seed), "x25519Sk": b64(self.x25519_secret)}).decode()
