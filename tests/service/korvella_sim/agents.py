"""The account's agents: the listing, and what an agent asks for about itself."""
from .wire import AUTH_AGENT, AUTH_ANY, HttpError, Response


def register(router):
    router.add("GET", "/api/agents", AUTH_ANY)(list_agents)
    router.add("GET", "/api/agents/me/sealed-dek", AUTH_AGENT)(sealed_dek)


def list_agents(app, req):
    include = req.query_param("includeRevoked")
    if include not in (None, "true", "false"):
        raise HttpError(400, "includeRevoked must be true or false")
    account = req.principal.account
    with app.state.lock:
        agents = [a for a in app.state.agents.values() if a.account is account]
        return Response.json([dict(a.record) for a in agents if include == "true" or not a.revoked])


def sealed_dek(app, req):
    agent = req.principal.agent
    with app.state.lock:
        if agent.sealed_dek is None:
            raise HttpError(404, "no account key is sealed to this agent")
        return Response.json({"sealedDek": agent.sealed_dek})
