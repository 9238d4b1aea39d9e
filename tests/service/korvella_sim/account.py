"""The account's plaintext profile."""
from .wire import AUTH_ANY, Response


def register(router):
    router.add("GET", "/api/account/profile", AUTH_ANY)(get_profile)


def get_profile(app, req):
    account = req.principal.account
    with app.state.lock:
        chosen = account.display_name
        return Response.json({
            "email": account.email,
            "displayName": chosen,
            # Collaborators see the chosen name, else the part of the e-mail before the "@".
            "effectiveDisplayName": chosen or account.email.split("@", 1)[0],
            "inboundSharePolicy": account.inbound_share_policy,
        })
