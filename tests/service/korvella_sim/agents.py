"""The account's agents: the listing, and what an agent asks for about itself."""
from .wire import AUTH_ACCOUNT, AUTH_AGENT, HttpError, Response


def register(router):
    router.add("GET", "/api/agents", AUTH_ACCOUNT)(list_agents)
    router.add("GET", "/api/agents/me/sealed-dek", AUTH_AGENT)(sealed_dek)


def list_agents(app, req):
    """The account's agents, revoked ones only with includeRevoked=true."""
    include_revoked = req.query_param("includeRevoked")
    if include_revoked not in (None, "true"):
        raise HttpError(400, "includeRevoked takes the value true")
    with app.state.lock:
        mine = [a for a in app.state.agents.values() if a.account is req.principal.account
                and (include_revoked or not a.revoked)]
        return Response.json([dict(a.record) for a in mine])


def sealed_dek(app, req):
    agent = req.principal.agent
    with app.state.lock:
        if agent.sealed_dek is None:
            raise HttpError(404, "no account key is sealed to this agent")
        return Response.json({"sealedDek": agent.sealed_dek})
