"""Control endpoints of the account area: an agent as the service holds it (sealed account
key, tokens), and the plan an account is on."""
from .control import PREFIX, account_for, control_body
from .wire import HttpError, Response


def register(router):
    route = lambda method, path: router.add(method, PREFIX + path)  # noqa: E731
    route("GET", "/agents/{id}")(show_agent)
    route("PUT", "/agents/{id}/x25519-public-key")(replace_agent_key)
    route("PUT", "/plan")(set_plan)


def show_agent(app, req):
    with app.state.lock:
        agent = app.state.agents.get(req.params["id"])
        if agent is None:
            raise HttpError(404, f"no agent {req.params['id']}")
        tokens = getattr(agent, "tokens", {})
        return Response.json({"record": dict(agent.record), "email": agent.account.email,
                              "sealedDek": agent.sealed_dek,
                              "tokens": [{"id": t.id, "revoked": t.revoked} for t in tokens.values()]})


def replace_agent_key(app, req):
    """The agent's published X25519 key replaced by `x25519PublicKey`, as a service that swaps
    keys would answer it."""
    body = control_body(req)
    with app.state.lock:
        agent = app.state.agents.get(req.params["id"])
        if agent is None:
            raise HttpError(404, f"no agent {req.params['id']}")
        agent.record["x25519PublicKey"] = body["x25519PublicKey"]
    return Response.empty()


def set_plan(app, req):
    """`email`, `tier` and `limits` {activeTasks, projects, habits, attachments}: a number,
    or null for unlimited."""
    body = control_body(req)
    account = account_for(app, body)
    limits = body.get("limits", {})
    keys = ("activeTasks", "projects", "habits", "attachments")
    if not isinstance(limits, dict) or set(limits) - set(keys):
        raise HttpError(400, f"limits takes the keys {', '.join(keys)}")
    with app.state.lock:
        account.plan = {"tier": body.get("tier", "Free"), "limits": {k: limits.get(k) for k in keys}}
    return Response.empty()
