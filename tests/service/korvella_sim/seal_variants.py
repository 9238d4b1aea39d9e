"""Sealed content as the control endpoints seed it: sealed the way a client would, or on
purpose in a form the client cannot read, so that tests see how it copes."""
from . import crypto
from .wire import HttpError

# What a seeded record's content is: sealed properly; sealed under a key nobody holds; sealed
# by a newer client (a scheme this one does not know); or missing altogether.
VARIANTS = ("sealed", "garbled", "newer", "absent")
NEWER_SCHEME = 4


def named_doc(given: dict, name_key="name", default="Name") -> dict:
    """A named document {name, color?, description?}: the optional members only when set."""
    doc = {"name": given.get(name_key, default)}
    for key in ("color", "description"):
        if given.get(key) is not None:
            doc[key] = given[key]
    return doc


def variant_of(given: dict) -> str:
    variant = given.get("contentState", "sealed")
    if variant not in VARIANTS:
        raise HttpError(400, f"contentState must be one of {', '.join(VARIANTS)}")
    return variant


def seal(doc: dict, key: bytes, binding: str, epoch=None, variant="sealed"):
    """The base64 text of the sealed document in the asked-for variant; None when absent."""
    if variant == "absent":
        return None
    if variant == "garbled":
        key = crypto.random_bytes(crypto.KEY_BYTES)
    raw = bytearray(crypto.seal_blob(crypto.compact_json(doc), key, binding, epoch))
    if variant == "newer":
        raw[0] = NEWER_SCHEME
    return crypto.b64(bytes(raw))
