"""Checking request bodies against their declared members, as a strict service would.

A body is a JSON object whose members are declared with a type; a member the body does
not declare is refused, so that a misspelt key shows up as a 400 instead of being lost.
An absent member and one written as null both read as absent.
"""
from . import crypto
from .ids import is_uuid
from .wire import HttpError

INT32 = (-2**31, 2**31 - 1)
INT64 = (-2**63, 2**63 - 1)


def _text(key, value):
    if not isinstance(value, str):
        raise HttpError(400, f"field {key} must be a string")
    return value


def _id(key, value):
    if not isinstance(value, str) or not value:
        raise HttpError(400, f"field {key} must be a non-empty id")
    return value


def _new_id(key, value):
    # Ids the client mints are part of the bindings it seals under: version 7, lower case.
    if not is_uuid(value) or value != value.lower() or value[14] != "7":
        raise HttpError(400, f"field {key} must be a lower-case version-7 UUID, got {value!r}")
    return value


def _uuid(key, value):
    if not is_uuid(value):
        raise HttpError(400, f"field {key} must be a UUID")
    return value


def _int(bounds):
    def check(key, value):
        if isinstance(value, bool) or not isinstance(value, int) or not bounds[0] <= value <= bounds[1]:
            raise HttpError(400, f"field {key} must be an integer from {bounds[0]} to {bounds[1]}")
        return value
    return check


def _bool(key, value):
    if not isinstance(value, bool):
        raise HttpError(400, f"field {key} must be true or false")
    return value


def _base64(key, value):
    try:
        crypto.unb64(_text(key, value))
    except ValueError as exc:
        raise HttpError(400, f"field {key}: {exc}") from None
    return value


def _object(key, value):
    if not isinstance(value, dict):
        raise HttpError(400, f"field {key} must be an object")
    return value


def _list(of):
    def check(key, value):
        if not isinstance(value, list):
            raise HttpError(400, f"field {key} must be a list")
        return [of(f"{key}[{i}]", item) for i, item in enumerate(value)]
    return check


TEXT, ID, NEW_ID, UUID, BOOL, BASE64, OBJECT = _text, _id, _new_id, _uuid, _bool, _base64, _object
I32, I64 = _int(INT32), _int(INT64)
IDS = _list(_id)
OBJECTS = _list(_object)
REQUIRED = "required"
# Written as null when absent: the key is always there, its value may be null.
PRESENT = "present"


def read(body, declared, where="the request body") -> dict:
    """The members of `body` that are present, checked; declared is a tuple of
    (key, checker), (key, checker, REQUIRED) or (key, checker, PRESENT)."""
    if not isinstance(body, dict):
        raise HttpError(400, f"{where} must be a JSON object")
    names = {d[0] for d in declared}
    unknown = [k for k in body if k not in names]
    if unknown:
        raise HttpError(400, f"{where} has members the service does not know: {', '.join(unknown)}")
    values = {}
    for key, check, *presence in declared:
        if presence == [PRESENT] and key not in body:
            raise HttpError(400, f"{where} needs the member {key} (null when it has no value)")
        value = body.get(key)
        if value is None:
            if presence == [REQUIRED]:
                raise HttpError(400, f"{where} needs the member {key}")
            continue
        values[key] = check(key, value)
    return values


def read_items(items, declared, where) -> list:
    return [read(item, declared, f"{where}[{i}]") for i, item in enumerate(items)]
