"""The account's plaintext profile."""
from .wire import AUTH_ANY, Response


def register(router):
    router.add("GET", "/api/account/profile", AUTH_ANY)(get_profile)


def get_profile(app, req):
    account = req.principal.account
    with app.state.lock:
        chosen = account.chosen_display_name
        return Response.json({
            "email": account.email,
            "displayName": chosen,
            # Collaborators see the chosen name, else the one derived from the e-mail.
            "effectiveDisplayName": chosen or account.display_name,
            "inboundSharePolicy": account.inbound_share_policy,
        })
