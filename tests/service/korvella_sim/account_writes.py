"""The account's plan, its settings (chosen display name, inbound-share policy) and its
deletion, which needs the auth secret of the account password again."""
import hmac

from . import bodies
from .wire import AUTH_ACCOUNT, AUTH_ANY, HttpError, Response

POLICIES = ("Anyone", "KnownContactsOnly")
# The free tier's limits; a test changes an account's plan through the control endpoint.
DEFAULT_PLAN = {"tier": "Free", "limits": {"activeTasks": 100, "projects": 10, "habits": None,
                                           "attachments": 104857600}}


def register(router):
    router.add("GET", "/api/account/plan", AUTH_ANY)(get_plan)
    router.add("PUT", "/api/account/profile", AUTH_ACCOUNT)(set_display_name)
    router.add("PUT", "/api/account/inbound-share-policy", AUTH_ACCOUNT)(set_policy)
    router.add("DELETE", "/api/account", AUTH_ACCOUNT)(delete_account)


def plan_of(account) -> dict:
    return getattr(account, "plan", DEFAULT_PLAN)


def quota(used, limit) -> dict:
    """A counted quota; a limit of None is unlimited."""
    if limit is None:
        return {"used": used, "limit": None, "remaining": None, "unlimited": True}
    return {"used": used, "limit": limit, "remaining": limit - used, "unlimited": False}


def get_plan(app, req):
    state = app.state
    with state.lock:
        account = req.principal.account
        plan = plan_of(account)
        limits = plan["limits"]
        mine = [t for t in state.tasks.values() if t.owner_id == account.id]
        used = {
            "activeTasks": sum(1 for t in mine if not t.closed),
            "projects": sum(1 for p in state.projects.values()
                            if p.owner_id == account.id and p.id != account.inbox_project_id),
            "habits": sum(1 for h in state.habits.values() if h.owner_id == account.id),
        }
        stored = sum(a.size or 0 for t in mine for a in t.attachments)
        storage = quota(stored, limits["attachments"])
        answer = {"tier": plan["tier"], **{k: quota(v, limits[k]) for k, v in used.items()},
                  "attachments": {"usedBytes": stored, "limitBytes": storage["limit"],
                                  "remainingBytes": storage["remaining"], "unlimited": storage["unlimited"]}}
        return Response.json(answer)


def profile_record(account) -> dict:
    chosen = account.chosen_display_name
    return {"email": account.email, "displayName": chosen,
            "effectiveDisplayName": chosen or account.display_name,
            "inboundSharePolicy": account.inbound_share_policy}


def set_display_name(app, req):
    body = bodies.read(req.json_object(), (("displayName", bodies.TEXT, bodies.PRESENT),))
    name = body.get("displayName")
    if name is not None and not name.strip():
        raise HttpError(400, "displayName must not be blank; send null to clear it")
    with app.state.lock:
        account = req.principal.account
        account.chosen_display_name = name
        return Response.json(profile_record(account))


def set_policy(app, req):
    body = bodies.read(req.json_object(), (("policy", bodies.TEXT, bodies.REQUIRED),))
    if body["policy"] not in POLICIES:
        raise HttpError(400, f"policy must be one of {', '.join(POLICIES)}")
    with app.state.lock:
        account = req.principal.account
        account.inbound_share_policy = body["policy"]
        return Response.json(profile_record(account))


def delete_account(app, req):
    body = bodies.read(req.json_object(), (("authSecret", bodies.TEXT, bodies.REQUIRED),))
    state = app.state
    with state.lock:
        account = req.principal.account
        if not hmac.compare_digest(body["authSecret"].encode(), account.auth_secret.encode()):
            raise HttpError(403, "the password does not match")
        for token in state.tokens.values():
            if token.account is account:
                token.revoked = True
        for agent_id in [a.id for a in state.agents.values() if a.account is account]:
            del state.agents[agent_id]
        for task_id in [t.id for t in state.tasks.values() if t.owner_id == account.id]:
            del state.tasks[task_id]
        for project_id in [p.id for p in state.projects.values() if p.owner_id == account.id]:
            del state.projects[project_id]
        del state.accounts[account.email.lower()]
        return Response.empty()
