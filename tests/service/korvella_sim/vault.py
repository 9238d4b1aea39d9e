"""The test bench's own view of the keys, and what it found in what clients sent.

A real service holds no usable key. The simulator, as a test bench, knows every account's
data key (it made them), the resource keys it seeded, and every key a client hands over
wrapped or sealed to something it can open (an account's data key, a project key it
knows, an identity it can unwrap). With those it opens every sealed document, wrapped key
and sealed box a client sends, independently of the client's code, and writes down in a
ledger which key, epoch and binding opened it, and what the plaintext was. The e2e tests
read the ledger; the service's answers never depend on it.
"""
import base64
import hashlib
import json

from . import crypto

# The documents a binding's kind holds, and the keys their writer puts in, in order.
DOCUMENT_KEYS = {
    "task": ("title", "details"),
    "series": ("title", "details"),
    "comment": ("body",),
    "attachment": ("fileName", "thumbnailDataUrl"),
}
NAMED_KEYS = ("name", "color", "description")
# Documents of the planner: each member is "text" (always there, a text), "nullable" (always
# there, a text or null) or "optional" (there only when it has a text), in this order.
SHAPES = {
    "habit": (("name", "text"), ("description", "nullable"), ("unit", "nullable")),
    "habitchecklistitem": (("text", "text"),),
    "habitcategory": (("name", "text"), ("iconKey", "text")),
    "habitcheckin": (("note", "nullable"),),
    "calendarblock": (("title", "text"), ("location", "optional"), ("description", "optional")),
}


def shaped(doc: dict, members) -> bool:
    expected = [key for key, rule in members if rule != "optional" or key in doc]
    if list(doc) != expected:
        return False
    rules = dict(members)
    return all(isinstance(value, str) or (value is None and rules[key] == "nullable")
               for key, value in doc.items())


def well_formed(binding: str, plaintext: bytes, shape=None) -> bool:
    """Whether the opened plaintext is the document its binding's kind (or the given shape,
    for a binding that several documents share) calls for."""
    kind = shape or binding.split(":", 1)[0]
    if kind == "attachmentbytes":
        return True
    try:
        doc = json.loads(plaintext.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return False
    if not isinstance(doc, dict):
        return False
    if kind in SHAPES:
        return shaped(doc, SHAPES[kind])
    if kind in DOCUMENT_KEYS:
        keys = DOCUMENT_KEYS[kind]
        first_is_text = isinstance(doc.get(keys[0]), str)
        rest_ok = all(doc[k] is None or isinstance(doc[k], str) for k in keys[1:] if k in doc)
        return list(doc) == list(keys) and first_is_text and rest_ok
    # Names, labels and prefixes: a name, then only the optional members that are set.
    return (isinstance(doc.get("name"), str) and set(doc) <= set(NAMED_KEYS)
            and list(doc) == [k for k in NAMED_KEYS if k in doc]
            and all(isinstance(v, str) for v in doc.values()))


def account_key(account) -> dict:
    return {"key": "account", "account": account.email}


def resource_key(resource_id, epoch) -> dict:
    return {"key": "resource", "resourceId": resource_id, "epoch": epoch}


class Vault:
    def __init__(self):
        self.reset()

    def reset(self):
        self.accounts = []  # every account, oldest first: their data keys open scheme-2 blobs
        self.keys = {}  # resource id -> {epoch -> key bytes}
        self.secrets = {}  # account or agent id -> X25519 secret, to open what is sealed to them
        self.signing = {}  # account id -> Ed25519 seed of an identity a client provisioned
        self.entries = []

    # -- what the simulator knows -------------------------------------------------------------

    def add_account(self, account):
        self.accounts.append(account)
        if account.identity is not None:
            self.secrets[account.id] = account.identity.x25519_secret

    def add_secret(self, principal_id, secret: bytes):
        self.secrets[principal_id] = secret

    def keyring(self, resource_id) -> dict:
        return dict(self.keys.get(resource_id, {}))

    def key(self, resource_id, epoch):
        return self.keys.get(resource_id, {}).get(epoch)

    def add_key(self, resource_id, epoch, key: bytes) -> bool:
        """Files a key; False when another key is already filed at that epoch (kept)."""
        ring = self.keys.setdefault(resource_id, {})
        if epoch in ring:
            return ring[epoch] == key
        ring[epoch] = key
        return True

    def learn_identity(self, account, wrapped: str):
        """The account's sharing secret, from the identity blob wrapped under its data key."""
        try:
            blob = crypto.unwrap_key(wrapped, account.dek)
        except crypto.OpenFailed:
            return
        if len(blob) == 96:
            self.secrets[account.id] = blob[:32]
            self.signing[account.id] = blob[32:64]

    # -- opening what a request carries -------------------------------------------------------

    def _record(self, req, field, kind, **values) -> dict:
        entry = {"seq": getattr(req, "seq", None), "method": req.method, "path": req.path,
                 "field": field, "kind": kind}
        entry.update(values)
        self.entries.append(entry)
        return entry

    def open_content(self, req, field, text, binding, account, expect=None, shape=None):
        """Opens a base64 sealed document; the parsed document, or None when it did not open.
        `shape` names the document when the binding's kind does not (a series holds a task's
        content or a calendar block's)."""
        try:
            raw = crypto.unb64(text)
        except ValueError:
            self._record(req, field, "content", binding=binding, blob=text, opened=False,
                         problem="not standard base64")
            return None
        plain = self._open(req, field, "content", raw, binding, account, expect, blob=text, shape=shape)
        if plain is None:
            return None
        try:
            return json.loads(plain)
        except (UnicodeDecodeError, ValueError):
            return None

    def open_bytes(self, req, field, raw, binding, account, expect=None):
        """Opens sealed file bytes; the plaintext bytes, or None."""
        return self._open(req, field, "bytes", raw, binding, account, expect,
                          blob=base64.b64encode(raw).decode("ascii"))

    def _open(self, req, field, kind, raw, binding, account, expect, blob, shape=None):
        header = crypto.blob_header(raw)
        values = {"binding": binding, "blob": blob, "expected": expect}
        if header is None or header[0] not in (crypto.SCHEME_ACCOUNT, crypto.SCHEME_RESOURCE):
            self._record(req, field, kind, opened=False, problem="not a sealed blob of scheme 2 or 3",
                         **values)
            return None
        scheme, epoch = header
        for label, key in self._candidates(scheme, epoch, account, expect):
            try:
                plain = crypto.open_blob(raw, key, binding)
            except crypto.OpenFailed:
                continue
            formed = well_formed(binding, plain, shape)
            shown = (plain.decode("utf-8") if kind == "content" and formed else None)
            self._record(req, field, kind, opened=True, scheme=scheme, epoch=epoch, openedBy=label,
                         asExpected=expect is None or label == expect, wellFormed=formed,
                         plaintext=shown, plaintextBase64=base64.b64encode(plain).decode("ascii"),
                         plaintextSha256=hashlib.sha256(plain).hexdigest(), **values)
            return plain
        self._record(req, field, kind, opened=False, scheme=scheme, epoch=epoch,
                     problem="no key known to the simulator opens it under this binding", **values)
        return None

    def _candidates(self, scheme, epoch, account, expect):
        """Keys to try, the expected one first; every label names the key that opened."""
        seen = []
        if scheme == crypto.SCHEME_ACCOUNT:
            ordered = ([a for a in self.accounts if expect == account_key(a)]
                       + ([account] if account is not None else []) + self.accounts)
            for candidate in ordered:
                if candidate not in seen:
                    seen.append(candidate)
                    yield account_key(candidate), candidate.dek
            return
        first = [expect["resourceId"]] if expect and expect.get("key") == "resource" else []
        for resource_id in first + list(self.keys):
            key = self.key(resource_id, epoch)
            if key is not None and resource_id not in seen:
                seen.append(resource_id)
                yield resource_key(resource_id, epoch), key

    def sealed_under(self, text_or_raw, binding):
        """The key that opens a stored blob under its binding ({"key": ...} as in the ledger,
        with the epoch for a resource key), or None; nothing is written to the ledger."""
        try:
            raw = crypto.unb64(text_or_raw) if isinstance(text_or_raw, str) else text_or_raw
        except ValueError:
            return None
        header = crypto.blob_header(raw)
        if header is None or header[0] not in (crypto.SCHEME_ACCOUNT, crypto.SCHEME_RESOURCE):
            return None
        for label, key in self._candidates(header[0], header[1], None, None):
            try:
                crypto.open_blob(raw, key, binding)
            except crypto.OpenFailed:
                continue
            return label
        return None

    # -- keys handed over by a request --------------------------------------------------------

    def learn_owner_wrap(self, req, field, text, account, resource_id, epoch):
        """A resource key wrapped under the account's data key (empty associated data)."""
        try:
            key = crypto.unwrap_key(text, account.dek)
        except crypto.OpenFailed as exc:
            self._record(req, field, "ownerWrap", resourceId=resource_id, epoch=epoch, opened=False,
                         problem=str(exc), openedBy=None)
            return None
        return self._learned(req, field, "ownerWrap", key, resource_id, epoch, account_key(account))

    def learn_child_wrap(self, req, field, text, child_id, parent_id, parent_epoch, child_epoch):
        """A child key wrapped under its parent's key with the version-2 binding."""
        parent_key = self.key(parent_id, parent_epoch)
        values = {"parentResourceId": parent_id, "parentEpoch": parent_epoch}
        if parent_key is None:
            self._record(req, field, "childWrap", resourceId=child_id, epoch=child_epoch, opened=False,
                         problem="the simulator does not know the parent key", **values)
            return None
        aad = crypto.wrap_v2_aad(child_id, parent_id, parent_epoch, child_epoch)
        try:
            key = crypto.unwrap_key(text, parent_key, aad)
        except crypto.OpenFailed as exc:
            self._record(req, field, "childWrap", resourceId=child_id, epoch=child_epoch, opened=False,
                         problem=str(exc), **values)
            return None
        return self._learned(req, field, "childWrap", key, child_id, child_epoch,
                             resource_key(parent_id, parent_epoch), **values)

    def learn_sealed_key(self, req, field, text, member_id, resource_id, epoch):
        """A resource key sealed to a member's X25519 key."""
        secret = self.secrets.get(member_id)
        if secret is None:
            self._record(req, field, "sealedKey", resourceId=resource_id, epoch=epoch, opened=False,
                         member=member_id, problem="the simulator does not know the member's secret")
            return None
        try:
            key = crypto.open_box(text, secret)
        except crypto.OpenFailed as exc:
            self._record(req, field, "sealedKey", resourceId=resource_id, epoch=epoch, opened=False,
                         member=member_id, problem=str(exc))
            return None
        return self._learned(req, field, "sealedKey", key, resource_id, epoch,
                             {"key": "member", "member": member_id})

    def check_role(self, req, field, text, member_id, signer_key):
        """A role sealed to a member: opened with the member's secret, its signature checked
        against the signer's published Ed25519 key."""
        secret = self.secrets.get(member_id)
        values = {"member": member_id}
        try:
            if secret is None:
                raise crypto.OpenFailed("the simulator does not know the member's secret")
            payload = json.loads(crypto.open_box(text, secret))
            message = "grant-v1:{resourceId}:{memberId}:{role}:{keyEpoch}".format(**payload).encode("utf-8")
            valid = signer_key is not None and crypto.verify(
                crypto.unb64(signer_key["ed25519PublicKey"]), message, crypto.unb64(payload["sig"]))
        except (crypto.OpenFailed, ValueError, KeyError, TypeError) as exc:
            self._record(req, field, "sealedRole", opened=False, problem=str(exc), **values)
            return None
        self._record(req, field, "sealedRole", opened=True, role=payload.get("role"),
                     resourceId=payload.get("resourceId"), epoch=payload.get("keyEpoch"), signatureValid=valid,
                     **values)
        return payload

    def _learned(self, req, field, kind, key, resource_id, epoch, opened_by, **values):
        problem = None
        if len(key) != crypto.KEY_BYTES:
            problem = f"the key is {len(key)} bytes, not {crypto.KEY_BYTES}"
        elif not self.add_key(resource_id, epoch, key):
            problem = "another key is already known at this epoch"
        self._record(req, field, kind, resourceId=resource_id, epoch=epoch, opened=True,
                     openedBy=opened_by, problem=problem, **values)
        return key if problem is None else None

    # -- what the tests read ------------------------------------------------------------------

    def ledger(self, **filters) -> list:
        def matches(entry):
            return all(entry.get(k) == v for k, v in filters.items() if v is not None)
        return [dict(e) for e in self.entries if matches(e)]
