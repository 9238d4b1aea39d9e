"""The account's key material and its published sharing keys."""
from . import crypto
from .records import public_key_record
from .wire import AUTH_ACCOUNT, AUTH_ANY, HttpError, Response, require_int, require_string

U8, U32, U64 = 2**8 - 1, 2**32 - 1, 2**64 - 1


def register(router):
    router.add("GET", "/api/account/key-material", AUTH_ANY)(get_key_material)
    router.add("PUT", "/api/account/key-material", AUTH_ACCOUNT)(put_key_material)
    router.add("GET", "/api/sharing/keys/mine", AUTH_ACCOUNT)(get_my_key)
    router.add("GET", "/api/sharing/keys/lookup", AUTH_ANY)(lookup_key)
    router.add("PUT", "/api/sharing/keys", AUTH_ACCOUNT)(publish_key)


def get_key_material(app, req):
    principal = req.principal
    if principal.is_agent and principal.agent.sealed_dek is None:
        raise HttpError(403, "this agent holds no account key")
    with app.state.lock:
        return Response.json(dict(principal.account.key_material))


def read_key_material(body: dict) -> dict:
    """The stored record, rebuilt in declaration order from a checked request body."""
    record = {
        "schemeVersion": require_int(body, "schemeVersion", 0, U32),
        "kdfAlgorithm": require_int(body, "kdfAlgorithm", 0, U8),
        "kdfMemLimit": require_int(body, "kdfMemLimit", 0, U64),
        "kdfOpsLimit": require_int(body, "kdfOpsLimit", 0, U32),
    }
    for key in ("saltPw", "wrappedDekPw", "saltRk", "wrappedDekRk"):
        record[key] = require_base64(body, key)
    if "wrappedX25519Sk" not in body:
        raise HttpError(400, "field wrappedX25519Sk is required (null when there is no identity)")
    record["wrappedX25519Sk"] = None if body["wrappedX25519Sk"] is None else require_base64(body, "wrappedX25519Sk")
    return record


def require_base64(body: dict, key: str, length=None) -> str:
    text = require_string(body, key)
    try:
        raw = crypto.unb64(text)
    except ValueError as exc:
        raise HttpError(400, f"field {key}: {exc}") from None
    if length is not None and len(raw) != length:
        raise HttpError(400, f"field {key} must hold {length} bytes, got {len(raw)}")
    return text


def put_key_material(app, req):
    record = read_key_material(req.json_object())
    with app.state.lock:
        req.principal.account.key_material = record
        if record["wrappedX25519Sk"] is not None:
            app.state.vault.learn_identity(req.principal.account, record["wrappedX25519Sk"])
        return Response.json(dict(record))


def get_my_key(app, req):
    with app.state.lock:
        key = req.principal.account.public_key
        if key is None:
            raise HttpError(404, "no sharing key published")
        return Response.json(dict(key))


def lookup_key(app, req):
    email = req.query_param("email")
    if not email:
        raise HttpError(400, "query parameter email is required")
    account = app.state.find_account(email)
    with app.state.lock:
        if account is None or account.public_key is None:
            raise HttpError(404, "no published sharing key for that address")
        return Response.json(dict(account.public_key))


def publish_key(app, req):
    body = req.json_object()
    x25519 = require_base64(body, "x25519PublicKey", 32)
    ed25519 = require_base64(body, "ed25519PublicKey", 32)
    signature = body.get("signature")
    if signature is not None and not isinstance(signature, str):
        raise HttpError(400, "field signature must be a string")
    with app.state.lock:
        account = req.principal.account
        record = public_key_record(account, x25519, ed25519, signature)
        account.public_keys.append(record)
        return Response.json(dict(record))
