"""Sharing beyond grants of tasks and projects: public links of a shared task, deferred-seal
invitations, a calendar's free/busy grants, a recipient's accept and block, sender blocks and
the roster of a shared resource.

Links: the service keeps the task key wrapped under the link's fragment key, which it never
sees; it answers the wrapped key and the subtree's sealed rows to anyone holding the token,
counting views, and answers 404 once the link is revoked, expired or over its view cap.

Invitations: the owner invites an address; the invitee, signed up with a published key,
claims it with the token; the owner seals the task key and a signed role to the claimer's
key, which the service checks opens with the claimer's secret before it becomes a grant.

Blocks: a recipient who blocks a grant's sender declines that grant, and every later share
from that sender to that recipient (task, project, calendar, invitation) is refused (403)
until the block is lifted."""
import datetime
import secrets

from . import bodies as B
from . import crypto
from .control import PREFIX, account_for, control_body
from .entities import Grant
from .ids import new_id, now_text
from .sharing_keys import grant_record, principal_ids
from .wire import AUTH_ACCOUNT, AUTH_NONE, HttpError, Response

MEMBER_KINDS = {"Task": "task", "Project": "project"}
ROLES = {(True, True): "editor", (True, False): "editor", (False, True): "commenter", (False, False): "viewer"}


class ShareLink:
    def __init__(self, task_id, owner_id, wrapped, epoch, expires_at, max_views):
        self.id = new_id()
        self.token = secrets.token_urlsafe(24) + "/+"  # characters a client must percent-encode
        self.task_id = task_id
        self.owner_id = owner_id
        self.wrapped = wrapped
        self.epoch = epoch
        self.expires_at = expires_at
        self.max_views = max_views
        self.view_count = 0
        self.revoked = False
        self.created_at = now_text()


class ShareInvite:
    def __init__(self, task_id, owner_id, email, can_write, can_comment, expires_at):
        self.id = new_id()
        self.token = secrets.token_urlsafe(24) + "/?"  # characters a client must percent-encode
        self.task_id = task_id
        self.owner_id = owner_id
        self.email = email
        self.can_write = can_write
        self.can_comment = can_comment
        self.expires_at = expires_at
        self.claimed_by = None  # the claimer's account
        self.claimed_key = None  # the key published for the claimer when claiming
        self.sealed = False


class ShareBlock:
    def __init__(self, blocker_id, blocked_id):
        self.id = new_id()
        self.blocker_id = blocker_id
        self.blocked_id = blocked_id
        self.created_at = now_text()


def register(router):
    account = lambda method, path, handler: router.add(method, path, AUTH_ACCOUNT)(handler)  # noqa: E731
    account("POST", "/api/sharing/tasks/{id}/links", create_link)
    account("GET", "/api/sharing/tasks/{id}/links", list_links)
    account("DELETE", "/api/sharing/links/{id}", revoke_link)
    router.add("GET", "/api/share/{token}", AUTH_NONE)(read_link)
    account("POST", "/api/sharing/tasks/{id}/invites", create_invite)
    account("POST", "/api/sharing/invites/{token}/claim", claim_invite)
    account("GET", "/api/sharing/invites/claimed", claimed_invites)
    account("POST", "/api/sharing/invites/{id}/seal", seal_invite)
    account("POST", "/api/sharing/calendar/grants", create_calendar_grant)
    account("POST", "/api/sharing/grants/{id}/accept", accept_grant)
    account("POST", "/api/sharing/grants/{id}/block", block_sender)
    account("GET", "/api/sharing/blocks", list_blocks)
    account("DELETE", "/api/sharing/blocks/{id}", delete_block)
    account("GET", "/api/sharing/resources/{id}/members", list_members)
    route = lambda method, path: router.add(method, PREFIX + path)  # noqa: E731
    route("GET", "/share-links")(control_links)
    route("GET", "/share-invites")(control_invites)
    route("POST", "/share-invites/{id}/claimed-key")(control_swap_claimed_key)


def parse_expiry(text):
    try:
        return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    except ValueError:
        raise HttpError(400, "expiresAt must be an RFC 3339 timestamp") from None


def expired(text) -> bool:
    return text is not None and parse_expiry(text) < datetime.datetime.now(datetime.timezone.utc)


def refuse_blocked(state, sender_id, recipient_id):
    """403 when the recipient blocked the sender: the share never reaches them."""
    if any(b.blocker_id == recipient_id and b.blocked_id == sender_id for b in state.share_blocks.values()):
        raise HttpError(403, "the recipient does not accept shares from you")


def owned_task(state, principal, task_id):
    task = state.tasks.get(task_id)
    if task is None or task.owner_id != principal.account.id:
        raise HttpError(404, f"no task {task_id} you own")
    return task


def subtree(state, task) -> list:
    rows, level = [task], [task.id]
    while level:
        children = [t for t in state.tasks.values() if t.parent_id in level]
        rows.extend(children)
        level = [t.id for t in children]
    return rows


# -- links ----------------------------------------------------------------------------------------

def link_record(link) -> dict:
    return {"id": link.id, "resourceId": link.task_id, "expiresAt": link.expires_at, "maxViews": link.max_views,
            "viewCount": link.view_count, "revoked": link.revoked, "createdAt": link.created_at}


def create_link(app, req):
    body = B.read(req.json_object(), (("wrappedRkFragment", B.BASE64, B.REQUIRED), ("keyEpoch", B.I32, B.REQUIRED),
                                      ("expiresAt", B.TEXT), ("maxViews", B.I32)))
    state = app.state
    with state.lock:
        task = owned_task(state, req.principal, req.params["id"])
        resource = state.resources.get(task.id)
        if resource is None or task.resource_id != task.id:
            raise HttpError(409, "only a task with a key of its own can have public links")
        if body["keyEpoch"] != resource.current_epoch:
            raise HttpError(409, f"keyEpoch must be the current epoch {resource.current_epoch}")
        if "expiresAt" in body:
            parse_expiry(body["expiresAt"])
        raw = crypto.unb64(body["wrappedRkFragment"])
        if len(raw) != 24 + 32 + 16:
            raise HttpError(400, "wrappedRkFragment must be a nonce and a wrapped 32-byte key")
        link = ShareLink(task.id, task.owner_id, body["wrappedRkFragment"], body["keyEpoch"], body.get("expiresAt"),
                         body.get("maxViews"))
        state.share_links[link.id] = link
        return Response.json({"rawToken": link.token, "link": link_record(link)}, status=201)


def list_links(app, req):
    state = app.state
    with state.lock:
        task = owned_task(state, req.principal, req.params["id"])
        return Response.json({"links": [link_record(l) for l in state.share_links.values() if l.task_id == task.id]})


def revoke_link(app, req):
    state = app.state
    with state.lock:
        link = state.share_links.get(req.params["id"])
        if link is None or link.owner_id != req.principal.account.id or link.revoked:
            raise HttpError(404, f"no live link {req.params['id']}")
        link.revoked = True
        return Response.empty()


def read_link(app, req):
    """Anonymous: the token alone. Each answer spends one view."""
    state = app.state
    with state.lock:
        link = next((l for l in state.share_links.values() if l.token == req.params["token"]), None)
        if link is None or link.revoked or expired(link.expires_at):
            raise HttpError(404, "no public share for that token")
        if link.max_views is not None and link.view_count >= link.max_views:
            raise HttpError(404, "no public share for that token")
        task = state.tasks.get(link.task_id)
        if task is None:
            raise HttpError(404, "no public share for that token")
        link.view_count += 1
        rows = [{"id": t.id, "encryptedContent": t.get("encryptedContent")} for t in subtree(state, task)]
        return Response.json({"wrappedRkFragment": link.wrapped, "keyEpoch": link.epoch, "rows": rows})


def control_links(app, req):
    """Control: a task's links with their tokens and view counts."""
    task_id = req.query_param("taskId")
    with app.state.lock:
        return Response.json({"links": [dict(link_record(l), token=l.token, wrappedRkFragment=l.wrapped)
                                        for l in app.state.share_links.values()
                                        if task_id is None or l.task_id == task_id]})


# -- invitations ----------------------------------------------------------------------------------

def create_invite(app, req):
    body = B.read(req.json_object(), (("inviteeEmail", B.TEXT, B.REQUIRED), ("canWrite", B.BOOL, B.REQUIRED),
                                      ("canComment", B.BOOL, B.REQUIRED), ("expiresAt", B.TEXT)))
    if body["inviteeEmail"] != body["inviteeEmail"].strip() or "@" not in body["inviteeEmail"]:
        raise HttpError(400, "inviteeEmail must be an address without surrounding blanks")
    if "expiresAt" in body:
        parse_expiry(body["expiresAt"])
    state = app.state
    with state.lock:
        task = owned_task(state, req.principal, req.params["id"])
        invitee = state.find_account(body["inviteeEmail"])
        if invitee is not None:
            refuse_blocked(state, task.owner_id, invitee.id)
        invite = ShareInvite(task.id, task.owner_id, body["inviteeEmail"], body["canWrite"], body["canComment"],
                             body.get("expiresAt"))
        state.share_invites[invite.id] = invite
        return Response.json({"rawToken": invite.token, "inviteId": invite.id}, status=201)


def claim_invite(app, req):
    state = app.state
    account = req.principal.account
    with state.lock:
        invite = next((i for i in state.share_invites.values()
                       if i.token == req.params["token"] and not i.sealed and i.claimed_by is None), None)
        if invite is None or expired(invite.expires_at):
            raise HttpError(404, "no claimable invitation for that token")
        if invite.email.lower() != account.email.lower():
            raise HttpError(403, "the invitation was sent to another address")
        if account.public_key is None:
            raise HttpError(409, "publish a sharing key before claiming")
        refuse_blocked(state, invite.owner_id, account.id)
        invite.claimed_by, invite.claimed_key = account, dict(account.public_key)
        return Response.json({"resourceId": invite.task_id})


def claimed_record(invite) -> dict:
    return {"inviteId": invite.id, "resourceId": invite.task_id, "claimedByUserId": invite.claimed_by.id,
            "claimedByX25519PublicKey": invite.claimed_key["x25519PublicKey"],
            "claimedByPublicKeyId": invite.claimed_key["id"], "canWrite": invite.can_write,
            "canComment": invite.can_comment, "inviteeEmail": invite.email}


def claimed_invites(app, req):
    state = app.state
    with state.lock:
        return Response.json({"invites": [claimed_record(i) for i in state.share_invites.values()
                                          if i.owner_id == req.principal.account.id and i.claimed_by is not None
                                          and not i.sealed]})


def seal_invite(app, req):
    body = B.read(req.json_object(), (("sealedRk", B.BASE64, B.REQUIRED), ("sealedRole", B.BASE64, B.REQUIRED),
                                      ("roleSignerPublicKeyId", B.ID, B.REQUIRED), ("keyEpoch", B.I32, B.REQUIRED),
                                      ("memberPublicKeyId", B.ID)))
    state = app.state
    owner = req.principal.account
    with state.lock:
        invite = state.share_invites.get(req.params["id"])
        if invite is None or invite.owner_id != owner.id or invite.claimed_by is None or invite.sealed:
            raise HttpError(404, f"no claimed invitation {req.params['id']}")
        resource = state.resources.get(invite.task_id)
        if resource is None:
            raise HttpError(409, "the task has no key yet; share it once before sealing")
        if body["keyEpoch"] != resource.current_epoch:
            raise HttpError(409, f"keyEpoch must be the current epoch {resource.current_epoch}")
        if body.get("memberPublicKeyId") != invite.claimed_key["id"]:
            raise HttpError(400, "the seal must name the claimer's published key")
        if owner.public_key is None or body["roleSignerPublicKeyId"] != owner.public_key["id"]:
            raise HttpError(409, "the role must be signed with your current published key")
        claimer = invite.claimed_by
        key = state.vault.learn_sealed_key(req, "sealedRk", body["sealedRk"], claimer.id, invite.task_id,
                                           body["keyEpoch"])
        if key is None or key != state.vault.key(invite.task_id, body["keyEpoch"]):
            raise HttpError(400, "sealedRk does not open to the task key with the claimer's secret")
        role = state.vault.check_role(req, "sealedRole", body["sealedRole"], claimer.id, owner.public_key)
        expected_role = ROLES[(invite.can_write, invite.can_comment)]
        if role is None or role.get("role") != expected_role or role.get("resourceId") != invite.task_id \
                or role.get("memberId") != claimer.id or role.get("keyEpoch") != body["keyEpoch"]:
            raise HttpError(400, "sealedRole is not the invitation's role for the claimer, signed by you")
        resource.member_keys.setdefault(claimer.id, {})[body["keyEpoch"]] = body["sealedRk"]
        grant = Grant(invite.task_id, "task", owner.id, claimer.id, "user", invite.can_write, invite.can_comment,
                      body["keyEpoch"], sealed_rk=body["sealedRk"], sealed_role=body["sealedRole"],
                      member_public_key_id=invite.claimed_key["id"], status="accepted", member_email=claimer.email)
        state.grants[grant.id] = grant
        invite.sealed = True
        return Response.empty()


def control_invites(app, req):
    """Control: the invitations made out to `email`, with the tokens the service would mail."""
    email = (req.query_param("email") or "").lower()
    with app.state.lock:
        return Response.json({"invites": [{"id": i.id, "token": i.token, "taskId": i.task_id,
                                           "claimed": i.claimed_by is not None, "sealed": i.sealed}
                                          for i in app.state.share_invites.values() if i.email.lower() == email]})


def control_swap_claimed_key(app, req):
    """Control: a dishonest service hands the owner another account's key as the claimer's."""
    body = control_body(req)
    other = account_for(app, body)
    with app.state.lock:
        invite = app.state.share_invites.get(req.params["id"])
        if invite is None or invite.claimed_by is None or other.public_key is None:
            raise HttpError(404, "no claimed invitation, or the account has no published key")
        invite.claimed_key = dict(other.public_key)
        return Response.json({"claimedByPublicKeyId": invite.claimed_key["id"]})


# -- calendar grants, accept, block ---------------------------------------------------------------

def create_calendar_grant(app, req):
    body = B.read(req.json_object(), (("connectionId", B.ID, B.REQUIRED), ("memberEmail", B.TEXT, B.REQUIRED)))
    state = app.state
    owner = req.principal.account
    with state.lock:
        calendar = state.calendars.get(body["connectionId"])
        if calendar is None or calendar.owner_id != owner.id:
            raise HttpError(404, f"no calendar {body['connectionId']} you own")
        member = state.find_account(body["memberEmail"])
        if member is None:
            raise HttpError(404, "no account with that email")
        if member.id == owner.id:
            raise HttpError(400, "a calendar is not shared with its owner")
        refuse_blocked(state, owner.id, member.id)
        grant = Grant(calendar.id, "calendar", owner.id, member.id, "user", False, False, 0, status="pending",
                      member_email=member.email)
        state.grants[grant.id] = grant
        return Response.json(grant_record(state, grant, "outgoing"), status=201)


def incoming_grant(state, principal, grant_id):
    grant = state.grants.get(grant_id)
    if grant is None or grant.member_id not in principal_ids(principal):
        raise HttpError(404, f"no incoming grant {grant_id}")
    return grant


def accept_grant(app, req):
    if req.body:
        raise HttpError(400, "accepting takes no body")
    state = app.state
    with state.lock:
        grant = incoming_grant(state, req.principal, req.params["id"])
        if grant.status not in ("pending", "accepted"):
            raise HttpError(409, f"the grant is {grant.status}")
        if grant.status == "pending":
            grant.status = "accepted"
            grant.accepted_at = now_text()
            grant.status_version += 1
        return Response.json(grant_record(state, grant, "incoming"))


def block_sender(app, req):
    if req.json_object() != {}:
        raise HttpError(400, "blocking takes the body {}")
    state = app.state
    account = req.principal.account
    with state.lock:
        grant = incoming_grant(state, req.principal, req.params["id"])
        grant.status = "declined"
        grant.status_version += 1
        if not any(b.blocker_id == account.id and b.blocked_id == grant.owner_id
                   for b in state.share_blocks.values()):
            block = ShareBlock(account.id, grant.owner_id)
            state.share_blocks[block.id] = block
        return Response.empty()


def list_blocks(app, req):
    with app.state.lock:
        return Response.json({"blocks": [{"id": b.id, "createdAt": b.created_at}
                                         for b in app.state.share_blocks.values()
                                         if b.blocker_id == req.principal.account.id]})


def delete_block(app, req):
    state = app.state
    with state.lock:
        block = state.share_blocks.get(req.params["id"])
        if block is None or block.blocker_id != req.principal.account.id:
            raise HttpError(404, f"no block {req.params['id']}")
        del state.share_blocks[block.id]
        return Response.empty()


def list_members(app, req):
    """The owner and accepted members; 404 for an unshared resource or a caller who is no party."""
    resource_kind = req.query_param("kind")
    kind = MEMBER_KINDS.get(resource_kind)
    if kind is None:
        raise HttpError(400, "kind must be Task or Project")
    state = app.state
    resource_id = req.params["id"]
    with state.lock:
        resource = state.resources.get(resource_id)
        if resource is None or resource.kind != resource_kind:
            raise HttpError(404, f"no shared {kind} {resource_id}")
        grants = [g for g in state.grants.values()
                  if g.resource_id == resource_id and g.kind == kind and g.status == "accepted"]
        caller = req.principal.account.id
        if caller != resource.owner_id and all(g.member_id != caller for g in grants):
            raise HttpError(404, f"no shared {kind} {resource_id}")
        owner = state.account_by_id(resource.owner_id)
        members = [{"userId": owner.id, "displayName": owner.shown_name, "role": "owner", "isOwner": True}]
        for g in grants:
            member = state.account_by_id(g.member_id)
            name = member.shown_name if member else g.member_id
            members.append({"userId": g.member_id, "displayName": name,
                            "role": ROLES[(g.can_write, g.can_comment)], "isOwner": False})
        return Response.json({"members": members})
