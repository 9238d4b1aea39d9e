"""Organization invitations and billing.

Invitations: an admin invites an e-mail address; the invitee, signed up, claims it with the
token (delivered outside the client: the control endpoint hands it to a test); an admin
seals the claimed invitation, which for an admin invitation carries the organization key
sealed to the claimer's published key and makes the membership active.

Billing: the plan with its seats and storage, and the subscription changes, of which the
seat change and the resume must carry an Idempotency-Key (the same key answers the same
result without applying twice)."""
import datetime
import secrets

from . import bodies as B
from . import crypto
from .ids import new_id, now_text
from .organizations import ADMIN, MEMBER, member_org
from .org_writes import admin_org
from .control import PREFIX
from .wire import AUTH_ACCOUNT, AUTH_ANY, HttpError, Response


class OrgInvite:
    def __init__(self, org_id, email, role, expires_at):
        self.id = new_id()
        self.token = secrets.token_urlsafe(24) + "/+="  # characters a client must percent-encode
        self.org_id = org_id
        self.email = email
        self.role = role
        self.expires_at = expires_at
        self.created_at = now_text()
        self.claimed_by = None  # the claimer's account
        self.claimed_key = None  # the claimer's published key when claiming
        self.done = False  # sealed or revoked


def register(router):
    account = lambda method, path, handler: router.add(method, path, AUTH_ACCOUNT)(handler)  # noqa: E731
    account("POST", "/api/orgs/invites/{token}/claim", claim_invite)
    account("GET", "/api/orgs/invites/claimed-unsealed", claimed_unsealed)
    account("POST", "/api/orgs/invites/{id}/seal", seal_invite)
    account("DELETE", "/api/orgs/invites/{id}", revoke_invite)
    account("POST", "/api/orgs/{id}/invites", create_invite)
    account("GET", "/api/orgs/{id}/invites", list_invites)
    router.add("GET", "/api/orgs/{id}/plan", AUTH_ANY)(get_plan)
    account("POST", "/api/orgs/{id}/billing/seats", change_seats)
    account("POST", "/api/orgs/{id}/billing/checkout", checkout)
    account("POST", "/api/orgs/{id}/billing/portal", portal)
    account("POST", "/api/orgs/{id}/billing/downgrade", downgrade)
    account("POST", "/api/orgs/{id}/billing/resume", resume)
    router.add("GET", PREFIX + "/org-invites")(control_invites)


def control_invites(app, req):
    """Control: the invitations sent to `email`, with the tokens the service would mail."""
    email = (req.query_param("email") or "").lower()
    with app.state.lock:
        return Response.json({"invites": [{"id": i.id, "token": i.token, "orgId": i.org_id, "role": i.role,
                                           "done": i.done} for i in app.state.org_invites.values()
                                          if i.email.lower() == email]})


# -- invitations --------------------------------------------------------------------------------

def parse_expiry(text):
    try:
        return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    except ValueError:
        raise HttpError(400, "expiresAt must be an RFC 3339 timestamp") from None


def create_invite(app, req):
    body = B.read(req.json_object(), (("memberEmail", B.TEXT, B.REQUIRED), ("role", B.TEXT, B.REQUIRED),
                                      ("expiresAt", B.TEXT)))
    if body["role"] not in (ADMIN, MEMBER):
        raise HttpError(400, "role must be Admin or Member")
    if "expiresAt" in body:
        parse_expiry(body["expiresAt"])
    state = app.state
    with state.lock:
        org = admin_org(state, req.principal, req.params["id"])
        invite = OrgInvite(org.id, body["memberEmail"], body["role"], body.get("expiresAt"))
        state.org_invites[invite.id] = invite
        return Response.json({"inviteId": invite.id}, status=201)


def list_invites(app, req):
    state = app.state
    with state.lock:
        org = admin_org(state, req.principal, req.params["id"])
        rows = [{"inviteId": i.id, "role": i.role, "claimed": i.claimed_by is not None, "createdAt": i.created_at,
                 "expiresAt": i.expires_at} for i in state.org_invites.values() if i.org_id == org.id and not i.done]
        return Response.json({"invites": rows})


def claim_invite(app, req):
    state = app.state
    account = req.principal.account
    with state.lock:
        invite = next((i for i in state.org_invites.values() if i.token == req.params["token"] and not i.done), None)
        if invite is None:
            raise HttpError(404, "no open invitation for that token")
        if invite.email.lower() != account.email.lower():
            raise HttpError(403, "the invitation was sent to another address")
        if invite.expires_at and parse_expiry(invite.expires_at) < datetime.datetime.now(datetime.timezone.utc):
            raise HttpError(410, "the invitation has expired")
        if account.public_key is None:
            raise HttpError(409, "publish a sharing key before claiming")
        invite.claimed_by, invite.claimed_key = account, dict(account.public_key)
        return Response.json({"orgId": invite.org_id})


def claimed_unsealed(app, req):
    state = app.state
    user_id = req.principal.account.id
    with state.lock:
        rows = []
        for invite in state.org_invites.values():
            org = state.orgs.get(invite.org_id)
            if invite.done or invite.claimed_by is None or org is None or not org.is_admin(user_id):
                continue
            rows.append({"inviteId": invite.id, "orgId": invite.org_id, "claimedByUserId": invite.claimed_by.id,
                         "claimedByX25519PublicKey": invite.claimed_key["x25519PublicKey"],
                         "claimedByPublicKeyId": invite.claimed_key["id"], "role": invite.role})
        return Response.json({"invites": rows})


def seal_invite(app, req):
    body = B.read(req.json_object(), (("sealedOk", B.BASE64), ("keyEpoch", B.I32, B.REQUIRED),
                                      ("memberPublicKeyId", B.ID)))
    state = app.state
    with state.lock:
        invite = state.org_invites.get(req.params["id"])
        if invite is None or invite.done or invite.claimed_by is None:
            raise HttpError(404, f"no claimed invitation {req.params['id']}")
        org = admin_org(state, req.principal, invite.org_id)
        claimer = invite.claimed_by
        if invite.role == ADMIN:
            if "sealedOk" not in body or body.get("memberPublicKeyId") != invite.claimed_key["id"]:
                raise HttpError(400, "an admin invitation is sealed to the claimer's published key")
            if body["keyEpoch"] != org.current_epoch:
                raise HttpError(409, f"keyEpoch must be the current epoch {org.current_epoch}")
            secret = state.vault.secrets.get(claimer.id)
            try:
                key = crypto.open_box(body["sealedOk"], secret) if secret else None
            except crypto.OpenFailed:
                key = None
            if key != org.private_keys[org.current_epoch]:
                raise HttpError(400, "sealedOk does not open to the organization key with the claimer's secret")
            org.grants.append({"kind": "AdminSeal", "granteeUserId": claimer.id, "sealedBlob": body["sealedOk"],
                               "keyEpoch": org.current_epoch})
        elif "sealedOk" in body or "memberPublicKeyId" in body or body["keyEpoch"] != 0:
            raise HttpError(400, "a member invitation is sealed with {\"keyEpoch\":0} alone")
        org.members[claimer.id] = invite.role
        invite.done = True
        return Response.empty()


def revoke_invite(app, req):
    state = app.state
    with state.lock:
        invite = state.org_invites.get(req.params["id"])
        if invite is None or invite.done:
            raise HttpError(404, f"no outstanding invitation {req.params['id']}")
        admin_org(state, req.principal, invite.org_id)
        invite.done = True
        return Response.empty()


# -- plan and billing ---------------------------------------------------------------------------

def plan_of(org) -> dict:
    if org.plan is None:
        org.plan = {"tier": "Team", "seats": 5, "storageBytesLimit": 10 * 2**30, "hasSubscription": True,
                    "billingStatus": "active", "currentPeriodEnd": "2027-01-01T00:00:00Z", "pendingSeats": None,
                    "pendingSeatsEffectiveAt": None, "cancelAt": None, "answered": {}}
    return org.plan


def get_plan(app, req):
    state = app.state
    with state.lock:
        org = member_org(state, req.principal, req.params["id"])
        plan = plan_of(org)
        if req.query_param("refresh") not in (None, "1"):
            raise HttpError(400, "refresh takes the value 1")
        used = len(org.members)
        return Response.json({"tier": plan["tier"], "seats": plan["seats"], "seatsUsed": used,
                              "seatsRemaining": plan["seats"] - used, "storageBytesUsed": 0,
                              "storageBytesLimit": plan["storageBytesLimit"],
                              "canManage": org.is_admin(req.principal.account.id), "billingLiveEnabled": False,
                              "hasSubscription": plan["hasSubscription"], "billingStatus": plan["billingStatus"],
                              "currentPeriodEnd": plan["currentPeriodEnd"], "pendingSeats": plan["pendingSeats"],
                              "pendingSeatsEffectiveAt": plan["pendingSeatsEffectiveAt"]})


def idempotent(req, plan, apply):
    """The answer stored for the request's Idempotency-Key, or the change applied once."""
    keys = req.header_values("Idempotency-Key")
    if len(keys) != 1 or not keys[0]:
        raise HttpError(400, "this change needs one Idempotency-Key header")
    if keys[0] not in plan["answered"]:
        plan["answered"][keys[0]] = apply()
    return Response.json(plan["answered"][keys[0]])


def change_seats(app, req):
    body = B.read(req.json_object(), (("seats", B.I32, B.REQUIRED),))
    with app.state.lock:
        org = admin_org(app.state, req.principal, req.params["id"])
        plan = plan_of(org)

        def apply():
            timing = "immediate" if body["seats"] >= plan["seats"] else "periodEnd"
            if timing == "immediate":
                plan["seats"] = body["seats"]
                return {"timing": timing, "targetSeats": body["seats"], "effectiveAt": None}
            plan["pendingSeats"], plan["pendingSeatsEffectiveAt"] = body["seats"], plan["currentPeriodEnd"]
            return {"timing": timing, "targetSeats": body["seats"], "effectiveAt": plan["currentPeriodEnd"]}
        return idempotent(req, plan, apply)


def session_link(app, req, kind):
    body = B.read(req.json_object(), (("returnPath", B.TEXT), ("seats", B.I32)))
    with app.state.lock:
        org = admin_org(app.state, req.principal, req.params["id"])
        seats = f"&seats={body['seats']}" if "seats" in body else ""
        return Response.json({"url": f"https://billing.example/{kind}?org={org.id}{seats}"})


def checkout(app, req):
    return session_link(app, req, "checkout")


def portal(app, req):
    return session_link(app, req, "portal")


def downgrade(app, req):
    if req.body:
        raise HttpError(400, "the downgrade carries no body")
    with app.state.lock:
        org = admin_org(app.state, req.principal, req.params["id"])
        plan = plan_of(org)
        plan["cancelAt"] = plan["currentPeriodEnd"]
        return Response.json({"endsAt": plan["cancelAt"]})


def resume(app, req):
    body = B.read(req.json_object(), (("seats", B.I32),))
    with app.state.lock:
        org = admin_org(app.state, req.principal, req.params["id"])
        plan = plan_of(org)

        def apply():
            plan["cancelAt"] = None
            answer = {"endsAt": None, "seatChange": None}
            if "seats" in body:
                if body["seats"] < len(org.members):
                    answer.update(seatChangeError="below_usage",
                                  seatChangeErrorDetail=f"{len(org.members)} seats are in use")
                else:
                    plan["seats"] = body["seats"]
                    answer["seatChange"] = {"timing": "immediate", "targetSeats": body["seats"], "effectiveAt": None}
            return answer
        return idempotent(req, plan, apply)
