"""What an agent asks for about itself."""
from .wire import AUTH_AGENT, HttpError, Response


def register(router):
    router.add("GET", "/api/agents/me/sealed-dek", AUTH_AGENT)(sealed_dek)


def sealed_dek(app, req):
    agent = req.principal.agent
    with app.state.lock:
        if agent.sealed_dek is None:
            raise HttpError(404, "no account key is sealed to this agent")
        return Response.json({"sealedDek": agent.sealed_dek})
