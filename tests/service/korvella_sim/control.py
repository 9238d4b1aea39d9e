"""Control endpoints under /__sim/, a prefix the client never uses.

Tests and the demo create accounts, agents and tasks here, read what the client sent,
queue faults, and turn the service's knobs (human check, token expiry, version answer).
"""
import json

from . import crypto
from .dates import parse_date
from .faults import Fault
from .records import agent_record
from .state import Account, Agent, HumanCheckDemand, Token, new_id
from .wire import HttpError, Response, require_int, require_string

PREFIX = "/__sim"


def register(router):
    route = lambda method, path: router.add(method, PREFIX + path)  # noqa: E731
    route("GET", "/health")(health)
    route("POST", "/reset")(reset)
    route("POST", "/accounts")(create_account)
    route("GET", "/accounts/{email}")(show_account)
    route("POST", "/accounts/{email}/identity")(publish_new_identity)
    route("POST", "/agents")(create_agent)
    route("GET", "/requests")(list_requests)
    route("DELETE", "/requests")(clear_requests)
    route("GET", "/connections")(connections)
    route("DELETE", "/connections")(reset_connections)
    route("POST", "/faults")(add_faults)
    route("GET", "/faults")(list_faults)
    route("DELETE", "/faults")(clear_faults)
    route("GET", "/holds")(list_holds)
    route("POST", "/holds/release")(release_hold)
    route("POST", "/human-check")(demand_human_check)
    route("DELETE", "/human-check")(clear_human_check)
    route("POST", "/tokens/expire")(expire_tokens)
    route("PUT", "/client-version")(set_client_version)
    route("PUT", "/config")(set_config)
    route("GET", "/errors")(list_errors)


def is_control_path(path: str) -> bool:
    return path == PREFIX or path.startswith(PREFIX + "/")


def control_body(req) -> dict:
    """Control bodies are JSON objects; the content type is not insisted on, for curl's sake."""
    if not req.body:
        return {}
    try:
        value = json.loads(req.body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as exc:
        raise HttpError(400, f"control body is not JSON: {exc}") from None
    if not isinstance(value, dict):
        raise HttpError(400, "control body must be a JSON object")
    return value


def account_for(app, body: dict) -> Account:
    email = require_string(body, "email", allow_empty=False)
    account = app.state.find_account(email)
    if account is None:
        raise HttpError(404, f"no account {email}")
    return account


def health(app, req):
    return Response.json({"ok": True})


def reset(app, req):
    app.reset()
    return Response.empty()


def create_account(app, req):
    body = control_body(req)
    email = require_string(body, "email", allow_empty=False)
    password = require_string(body, "password")
    account = app.create_account(
        email, password,
        mem_limit=require_int(body, "kdfMemLimit", 8192, 2**42 - 1, app.default_mem_limit),
        ops_limit=require_int(body, "kdfOpsLimit", 1, 2**32 - 1, app.default_ops_limit),
        scheme_version=require_int(body, "schemeVersion", 0, 2**32 - 1, 1),
        requires_migration=bool(body.get("requiresMigration", False)),
        sharing_identity=bool(body.get("sharingIdentity", False)))
    return Response.json(account_view(app, account, with_secrets=True), status=201)


def account_view(app, account: Account, with_secrets=False) -> dict:
    with app.state.lock:
        view = {
            "userId": account.id,
            "email": account.email,
            "inboxProjectId": account.inbox_project_id,
            "keyMaterial": dict(account.key_material),
            "publicKey": account.public_key,
            "publicKeys": list(account.public_keys),
            "agents": [a.id for a in app.state.agents.values() if a.account is account],
            "taskCount": sum(1 for t in app.state.tasks.values() if t.owner_id == account.id),
        }
    if with_secrets:
        view["dek"] = crypto.b64(account.dek)
        identity = getattr(account, "identity", None)
        if identity is not None:
            view["x25519Sk"] = crypto.b64(identity.x25519_secret)
            view["ed25519Sk"] = crypto.b64(identity.ed25519_seed)
    return view


def publish_new_identity(app, req):
    """A new sharing identity for the account, as another of its devices (or the web) makes one
    when the old is lost: wrapped under the data key in the key material, its public keys
    published as the account's current key. Grants signed with the old identity stay as they
    were; the sealed material of each names the owner's current key."""
    from .records import public_key_record
    account = app.state.find_account(req.params["email"])
    if account is None:
        raise HttpError(404, f"no account {req.params['email']}")
    with app.state.lock:
        account.identity = crypto.SharingIdentity(account.dek)
        account.key_material["wrappedX25519Sk"] = account.identity.wrapped
        app.state.vault.learn_identity(account, account.identity.wrapped)
        account.public_keys.append(public_key_record(
            account, crypto.b64(account.identity.x25519_public), crypto.b64(account.identity.ed25519_public)))
    return Response.json(account_view(app, account, with_secrets=True))


def show_account(app, req):
    account = app.state.find_account(req.params["email"])
    if account is None:
        raise HttpError(404, f"no account {req.params['email']}")
    return Response.json(account_view(app, account))


def create_agent(app, req):
    body = control_body(req)
    account = account_for(app, body)
    agent_id = body.get("id", new_id())
    if not isinstance(agent_id, str) or not agent_id:
        raise HttpError(400, "id must be a non-empty string")
    keys = crypto.AgentKeys()
    name = body.get("name")
    sealed_name = (crypto.seal_blob_v2(crypto.compact_json({"name": name}), account.dek, f"agent:{agent_id}")
                   if isinstance(name, str) else None)
    record = agent_record(agent_id, sealed_name, crypto.b64(keys.x25519_public), crypto.b64(keys.ed25519_public))
    if body.get("revoked"):
        record["revokedAt"] = record["createdAt"]
    sealed_dek = crypto.seal_box(account.dek, keys.x25519_public) if body.get("sealDek", True) else None
    agent = Agent(account, record, sealed_dek)
    with app.state.lock:
        if agent_id in app.state.agents:
            raise HttpError(409, f"agent {agent_id} exists")
        app.state.agents[agent_id] = agent
        app.state.vault.add_secret(agent_id, keys.x25519_secret)
    token = app.state.issue_agent_token(agent)
    return Response.json({
        "agent": record, "token": token, "keyBundle": keys.bundle(), "sealedDek": sealed_dek,
        "x25519Sk": crypto.b64(keys.x25519_secret), "ed25519Sk": crypto.b64(keys.ed25519_seed),
    }, status=201)


def list_requests(app, req):
    since = req.query_param("since")
    entries = app.log.entries(method=req.query_param("method"), path=req.query_param("path"),
                              since=int(since) if since and since.isdigit() else 0)
    return Response.json({"requests": entries})


def clear_requests(app, req):
    app.log.clear()
    return Response.empty()


def connections(app, req):
    return Response.json(app.connections.snapshot())


def reset_connections(app, req):
    app.connections.reset()
    return Response.empty()


def add_faults(app, req):
    body = control_body(req)
    given = body["faults"] if "faults" in body else [body]
    if not isinstance(given, list):
        raise HttpError(400, "faults must be a list")
    faults = [Fault(item) for item in given]  # all checked before any is queued
    for fault in faults:
        app.faults.add(fault)
    return Response.json({"queued": len(faults)}, status=201)


def list_faults(app, req):
    return Response.json({"faults": app.faults.pending()})


def clear_faults(app, req):
    app.faults.clear()
    return Response.empty()


def list_holds(app, req):
    return Response.json({"held": app.holds.waiting()})


def release_hold(app, req):
    """Lets the held request `seq` go on (every held one without `seq`)."""
    body = control_body(req)
    seq = require_int(body, "seq", 1, 2**63) if "seq" in body else None
    return Response.json({"released": app.holds.release(seq)})


def demand_human_check(app, req):
    """The next login (of `email`, or of anyone) must carry the human-check token.

    With `persistent` every login must, until the demand is cleared.
    """
    body = control_body(req)
    email = body.get("email")
    placement = body.get("placement", "top")
    if placement not in ("top", "extensions"):
        raise HttpError(400, "placement must be top or extensions")
    demand = HumanCheckDemand(
        email if isinstance(email, str) else None,
        token=body.get("token", "sim-human-check-token"),
        challenge_url=body.get("challengeUrl", "https://challenge.korvella.example/human-check"),
        placement=placement,
        persistent=bool(body.get("persistent", False)))
    if not isinstance(demand.token, str) or not isinstance(demand.challenge_url, str):
        raise HttpError(400, "token and challengeUrl must be strings")
    with app.state.lock:
        app.state.human_checks.append(demand)
    return Response.json({"token": demand.token, "challengeUrl": demand.challenge_url}, status=201)


def clear_human_check(app, req):
    with app.state.lock:
        app.state.human_checks.clear()
    return Response.empty()


def expire_tokens(app, req):
    body = control_body(req)
    kinds = {"access": (Token.ACCESS,), "refresh": (Token.REFRESH,), "agent": (Token.AGENT,),
             "all": (Token.ACCESS, Token.REFRESH, Token.AGENT)}
    which = body.get("kind", "access")
    if which not in kinds:
        raise HttpError(400, f"kind must be one of {', '.join(kinds)}")
    email = body.get("email")
    return Response.json({"expired": app.state.expire_tokens(email if isinstance(email, str) else None,
                                                             kinds[which])})


def set_client_version(app, req):
    body = control_body(req)
    answer = {"current": require_string(body, "current"), "minimum": require_string(body, "minimum")}
    with app.state.lock:
        app.state.client_version = answer
    return Response.json(answer)


def set_config(app, req):
    body = control_body(req)
    with app.state.lock:
        config = dict(app.state.config)
        for key, value in body.items():
            if key not in config:
                raise HttpError(400, f"unknown setting {key}")
            if key in ("rotateRefreshTokens", "loginUserId"):
                if not isinstance(value, bool):
                    raise HttpError(400, f"{key} must be true or false")
                config[key] = value
            elif key in ("maxPageSize", "today") and value is None:
                config[key] = None
            elif key == "today":
                if parse_date(value) is None:
                    raise HttpError(400, "today must be a day written YYYY-MM-DD")
                config[key] = value
            elif key == "attachmentStorage":
                if value not in ("signed", "none"):
                    raise HttpError(400, "attachmentStorage must be signed or none")
                config[key] = value
            else:
                config[key] = require_int(body, key, 1 if key in ("maxPageSize", "tokenBytes") else 0,
                                          4096 if key == "tokenBytes" else 2**63 - 1)
        app.state.config = config
        return Response.json(config)


def list_errors(app, req):
    return Response.json({"errors": app.errors()})
