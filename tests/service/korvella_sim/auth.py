"""Signing in: the client version answer, prelogin, login with the human check, refresh."""
import hmac

from . import crypto
from .records import prelogin_record
from .wire import HttpError, Response, require_string

TURNSTILE_HEADER = "X-Turnstile-Token"


def register(router):
    router.add("GET", "/api/meta/client")(client_version)
    router.add("GET", "/api/auth/prelogin")(prelogin)
    router.add("POST", "/api/auth/login")(login)
    router.add("POST", "/api/auth/refresh")(refresh)


def client_version(app, req):
    with app.state.lock:
        return Response.json(dict(app.state.client_version))


def prelogin(app, req):
    email = req.query_param("email")
    if email is None or email == "":
        raise HttpError(400, "query parameter email is required")
    account = app.state.find_account(email)
    if account is None:
        # Unknown addresses get settings of the same shape, so the answer reveals nothing.
        salt = app.state.fake_auth_salt(email)
        return Response.json(prelogin_record(crypto.b64(salt), app.default_mem_limit, app.default_ops_limit, False))
    return Response.json(prelogin_record(crypto.b64(account.auth_salt), account.kdf_mem_limit,
                                         account.kdf_ops_limit, account.requires_migration))


def login(app, req):
    body = req.json_object()
    email = require_string(body, "email", allow_empty=False)
    auth_secret = require_string(body, "authSecret", allow_empty=False)
    demand = app.state.pending_human_check(email)
    if demand is not None:
        offered = req.header_values(TURNSTILE_HEADER)
        if len(offered) != 1 or not hmac.compare_digest(offered[0].encode(), demand.token.encode()):
            raise challenge(demand)
        app.state.human_check_passed(demand)
    account = app.state.find_account(email)
    if account is None or not hmac.compare_digest(auth_secret.encode(), account.auth_secret.encode()):
        raise HttpError(401, "invalid email or password")
    return Response.json(app.state.issue_session(account))


def challenge(demand) -> HttpError:
    if demand.placement == "extensions":
        extra = {"extensions": {"challengeUrl": demand.challenge_url}}
    else:
        extra = {"challengeUrl": demand.challenge_url}
    return HttpError(403, "complete the human check, then log in again", title="Human check required",
                     extra=extra)


def refresh(app, req):
    body = req.json_object()
    value = require_string(body, "refreshToken", allow_empty=False)
    with app.state.lock:
        token = app.state.token(value, "refresh")
        if token is None:
            raise HttpError(401, "invalid or expired refresh token")
        if app.state.config["rotateRefreshTokens"]:
            token.revoked = True
        return Response.json(app.state.issue_session(token.account))
