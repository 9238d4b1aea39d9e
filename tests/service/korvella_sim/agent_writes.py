"""The agent writes: creating an agent with its published keys and sealed name, renaming
(a new sealed name), revoking, deleting, sealing the account key to it and dropping that
seal, and the agent's API tokens."""
from . import bodies, crypto
from .ids import new_id, now_text
from .records import agent_record
from .state import Agent
from .wire import AUTH_ACCOUNT, HttpError, Response

KEY_FIELDS = ("x25519PublicKey", "ed25519PublicKey")


def register(router):
    router.add("POST", "/api/agents", AUTH_ACCOUNT)(create_agent)
    router.add("POST", "/api/agents/{id}/reseal", AUTH_ACCOUNT)(reseal_agent)
    router.add("POST", "/api/agents/{id}/revoke", AUTH_ACCOUNT)(revoke_agent)
    router.add("DELETE", "/api/agents/{id}", AUTH_ACCOUNT)(delete_agent)
    router.add("POST", "/api/agents/{id}/seal-dek", AUTH_ACCOUNT)(seal_dek)
    router.add("DELETE", "/api/agents/{id}/seal-dek", AUTH_ACCOUNT)(clear_dek)
    router.add("POST", "/api/agents/{id}/tokens", AUTH_ACCOUNT)(issue_token)
    router.add("GET", "/api/agents/{id}/tokens", AUTH_ACCOUNT)(list_tokens)
    router.add("DELETE", "/api/agents/{id}/tokens/{tokenId}", AUTH_ACCOUNT)(revoke_token)


def own_agent(app, req, active=False) -> Agent:
    agent = app.state.agents.get(req.params["id"])
    if agent is None or agent.account is not req.principal.account or (active and agent.revoked):
        raise HttpError(404, f"no {'active ' if active else ''}agent {req.params['id']}")
    return agent


def public_key(body, key) -> str:
    text = body.get(key)
    if text is not None and len(crypto.unb64(text)) != crypto.KEY_BYTES:
        raise HttpError(400, f"field {key} must hold {crypto.KEY_BYTES} bytes")
    return text


def create_agent(app, req):
    body = bodies.read(req.json_object(), (
        ("id", bodies.NEW_ID, bodies.REQUIRED), ("encryptedContent", bodies.BASE64, bodies.REQUIRED),
        ("x25519PublicKey", bodies.BASE64, bodies.REQUIRED), ("ed25519PublicKey", bodies.BASE64)))
    account = req.principal.account
    x25519, ed25519 = (public_key(body, key) for key in KEY_FIELDS)
    with app.state.lock:
        if body["id"] in app.state.agents:
            raise HttpError(409, f"agent {body['id']} exists")
        app.state.vault.open_content(req, "encryptedContent", body["encryptedContent"], f"agent:{body['id']}",
                                     account)
        record = agent_record(body["id"], body["encryptedContent"], x25519, ed25519)
        agent = Agent(account, record, None)
        agent.tokens = {}
        app.state.agents[agent.id] = agent
        return Response.json(dict(record), status=201)


def reseal_agent(app, req):
    body = bodies.read(req.json_object(), (("encryptedContent", bodies.BASE64, bodies.REQUIRED),))
    with app.state.lock:
        agent = own_agent(app, req)
        app.state.vault.open_content(req, "encryptedContent", body["encryptedContent"], f"agent:{agent.id}",
                                     agent.account)
        agent.record["encryptedContent"] = body["encryptedContent"]
        return Response.empty()


def revoke_agent(app, req):
    with app.state.lock:
        agent = own_agent(app, req)
        if not agent.revoked:
            agent.record["revokedAt"] = now_text()
        return Response.json(dict(agent.record))


def delete_agent(app, req):
    with app.state.lock:
        agent = own_agent(app, req)
        for token in app.state.tokens.values():
            if token.agent is agent:
                token.revoked = True
        del app.state.agents[agent.id]
        return Response.empty()


def seal_dek(app, req):
    body = bodies.read(req.json_object(), (("sealedDek", bodies.BASE64, bodies.REQUIRED),))
    if len(crypto.unb64(body["sealedDek"])) != crypto.KEY_BYTES + 48:
        raise HttpError(400, "sealedDek must be a sealed box of a 32-byte key")
    with app.state.lock:
        agent = own_agent(app, req, active=True)
        agent.sealed_dek = body["sealedDek"]
        return Response.empty()


def clear_dek(app, req):
    with app.state.lock:
        own_agent(app, req).sealed_dek = None
        return Response.empty()


def agent_tokens(agent) -> dict:
    if not hasattr(agent, "tokens"):
        agent.tokens = {}
    return agent.tokens


def issue_token(app, req):
    state = app.state
    with state.lock:
        agent = own_agent(app, req, active=True)
        value = state.issue_agent_token(agent)
        token = state.tokens[value]
        token.id, token.created_at = new_id(), now_text()
        agent_tokens(agent)[token.id] = token
        return Response.json({"id": token.id, "token": value, "createdAt": token.created_at}, status=201)


def list_tokens(app, req):
    with app.state.lock:
        agent = own_agent(app, req)
        live = [t for t in agent_tokens(agent).values() if not t.revoked]
        return Response.json([{"id": t.id, "createdAt": t.created_at} for t in live])


def revoke_token(app, req):
    with app.state.lock:
        agent = own_agent(app, req)
        token = agent_tokens(agent).get(req.params["tokenId"])
        if token is None or token.revoked:
            raise HttpError(404, f"no token {req.params['tokenId']} of agent {agent.id}")
        token.revoked = True
        return Response.empty()

