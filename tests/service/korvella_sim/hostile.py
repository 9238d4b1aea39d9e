"""A hostile service: answers rewritten the way a service that wants to read shared content,
or to hand a client keys of its own, could rewrite them. Everything else stays honest.

A rewrite is set with POST /__sim/hostile and holds until DELETE /__sim/hostile or a reset:

- `forgedGrant` (`email`, `resourceId`, `signature` "random", "service" or "owner", optional
  `plant`): the member's sealed grant of the resource carries a key the service made instead of
  the owner's; its role keeps what the owner signed but its signature is random bytes ("random"),
  or is made with a signing key of the service's own that the answer names as the owner's
  ("service"), or is the role the owner sealed to the member, untouched ("owner": the owner's
  signature covers the role, not the key beside it). The member's epoch keys of the resource are answered as missing, so the grant is
  the member's only door, and the batched read materials carry the forged grant. `plant` is a
  title: a task of the (project) resource, sealed under the service's key.
  With `freshOwner` the member's grant listing names an owner account id nobody has.
- `swappedKey` (`email`, `freshAccount`, `x25519Text`): the sharing-key lookup of that address
  answers an X25519 key the service made in place of the published one; with `freshAccount` also
  an account id (and key id) of its own, as if the address belonged to a new account; with
  `x25519Text` that text in place of the key, as a service that answers a malformed one.
- `replayedEpoch` (`email`, `resourceId`, `keepOlder`, default true): the owner's door of the
  resource answers, at its newest epoch, the wrapped key of the epoch before it, as a service
  would that serves the old key again as the new one; without `keepOlder` the older epochs are
  left out of the epoch listings.
- `inventedEpoch` (`email`, `resourceId`, `fromEpoch`, `hidden`): the owner's door of the
  resource answers an epoch after its newest, holding the wrapped key of `fromEpoch`; the
  epochs listed in `hidden` are left out of the listings.
- `servedEpochKey` (`email`, `resourceId`, `epoch`): the member's epoch keys of the resource (its
  own listing and the batched read materials) carry at `epoch` a key the service made, sealed to
  the member, in place of the real one (or beside the others when the member has none there),
  as a service would that wants to read what the member seals next; the grant stays the owner's.
- `freshEpochKeys` (`email`, `resourceId`): every answer of the member's epoch keys of the
  resource carries a new key of the service's at each epoch, as a service would that tries a key
  of its own on every listing.
- `ownerOmitted` (`email`): the grant listings of that account carry no `ownerUserId`, an
  optional field a service may leave out.
- `addedGrant` (`email`, `resourceId`, `member`): the service adds a grant of the owner's
  resource for `member` that the owner never made (accepted, no sealed material): the roster
  of the next advance includes them. Not undone by DELETE. With `freshUserId` the grant names
  the member's address under a user id nobody has, as a service would that wants a key sealed
  to an address whose own grant a removal or revocation leaves out by its id.
- `swappedAgentKey` (`email`, `agentId`): that account's agent listings answer an X25519 key
  the service made in place of the agent's, as a service would that wants what is shared with
  the agent sealed to itself.
- `borrowedOwnerWrap` (`email`, `resourceId`, `fromResourceId`, `epoch`): the owner's door of the
  resource (its current key, its epochs, its ring in a batched read) answers, as its only key at
  `epoch` (default 0), the owner's wrapped key of another resource of the owner's,
  `fromResourceId`, at that one's newest epoch, whether or not the service holds a key of the
  resource: an owner's copy names no resource, so a service can hand the owner the key of one of
  its resources as the key of another, as a service would that wants what the owner shares next
  sealed under a key it has already given someone.
- `hiddenIdentity` (`email`): that account's key material is answered without its sharing
  identity (`wrappedX25519Sk` null) and its own published key as missing (404), as a service
  would that wants the account's devices to make a new identity, one of its choosing to
  publish in place of the one every peer pinned. With `freshAccount`, its login and refresh
  answers also name another user id (`accountId`), as if the account were a new one.
- `rolledBackRoute` (`email`, `resourceId`, `epoch`, `authorityEpoch`, `hideNewer`): the rekey
  route of each task sealed under the resource answers key epoch `epoch` and authority key epoch
  `authorityEpoch` (default `epoch`), as a service would that rolls a re-key back so that what
  is written next is sealed under a key a removed member still holds; the epochs it lists stay
  honest. With `hideNewer` the member's epoch keys of the resource and the wraps of its key are
  answered without the epochs above `epoch` as well.
- `unlistedGrant` (`email`, `resourceId`, `listing` "omitted", "pending" or "elsewhere"): that
  member's grant listings leave the member's grant of the resource out, list it as "pending", or
  list it under another resource id (`otherResourceId`), while the grant itself stays accepted and
  the member's keys are served, as a service would that wants the member to take its epoch keys
  with no grant to hold them to.
- `borrowedUserId` (`email`, `userIdOf`): that account's login and refresh answers (those that
  name a user id) and its own published key name the user id of the account `userIdOf` instead,
  as a service would that answers one account of a configuration folder as another.
- `replacedWrap` (`email`, `resourceId`, `parentResourceId`, `parentKeyBase64`, `parentEpoch`):
  that account's wraps of the resource's key under the parent at `parentEpoch` (default 0; the
  wrap listings of either, and the parent's wraps in a batched read) answer, in their place, one
  wrap of a key the service made (`keyBase64`), bound as the owner's are and wrapped under
  `parentKeyBase64`, a key the service serves as the parent's at that epoch (the one another
  rewrite answered): what is read or sealed through it opens for the service alone.
"""
import json
import uuid

from . import crypto, seed
from .access import COMMENTER, EDITOR, VIEWER
from .control import PREFIX, account_for, control_body
from .control_content import seed_task
from .entities import Grant
from .wire import HttpError, Response, encode_json

# The answers that name the account's user id beside its tokens.
TOKEN_ANSWERS = ("/api/auth/login", "/api/auth/refresh")
MODES = ("forgedGrant", "swappedKey", "replayedEpoch", "inventedEpoch", "servedEpochKey", "freshEpochKeys",
         "ownerOmitted", "addedGrant", "swappedAgentKey", "hiddenIdentity", "rolledBackRoute",
         "unlistedGrant", "borrowedOwnerWrap",
         "borrowedUserId", "replacedWrap")
UNLISTED = ("omitted", "pending", "elsewhere")
# The modes that also answer for a resource the service holds nothing of, in place of its 404.
ANSWER_ABSENT = ("borrowedOwnerWrap",)
# The modes that rewrite the answers naming the account's user id beside its tokens.
TOKEN_MODES = ("hiddenIdentity", "borrowedUserId")


def register(router):
    router.add("POST", PREFIX + "/hostile")(start)
    router.add("DELETE", PREFIX + "/hostile")(stop)


class Rewrite:
    def __init__(self, mode, account, resource_id=None, **options):
        self.mode = mode
        self.account = account
        self.resource_id = resource_id
        self.options = options
        self.key = crypto.random_bytes(crypto.KEY_BYTES)
        self.signing_seed = crypto.random_bytes(crypto.KEY_BYTES)
        self.x25519_secret = crypto.random_bytes(crypto.KEY_BYTES)
        self.account_id = str(uuid.uuid4())
        self.other_resource_id = str(uuid.uuid4())

    def describe(self) -> dict:
        answer = {"mode": self.mode, "keyBase64": crypto.b64(self.key),
                  "signingPublicKey": crypto.b64(crypto.ed25519_public(self.signing_seed)),
                  "x25519PublicKey": crypto.b64(crypto.x25519_public(self.x25519_secret)),
                  "accountId": self.account_id}
        if self.mode == "unlistedGrant":
            answer["otherResourceId"] = self.other_resource_id
        return answer


def role_of(grant) -> str:
    return EDITOR if grant.can_write else COMMENTER if grant.can_comment else VIEWER


def forged_material(state, rewrite, grant) -> dict:
    """The grant's sealed material with the service's key and a role signed by nobody (or by
    the service, or the owner's own), sealed to the member as the owner's would be."""
    public = crypto.unb64(rewrite.account.public_key["x25519PublicKey"])
    role, epoch = role_of(grant), grant.key_epoch
    owner_key = state.account_by_id(grant.owner_id).public_key["ed25519PublicKey"]
    if rewrite.options.get("signature") == "owner":
        return {"sealedRk": crypto.seal_box(rewrite.key, public), "sealedRole": grant.sealed_role,
                "keyEpoch": epoch, "ownerEd25519PublicKey": owner_key}
    if rewrite.options.get("signature") == "service":
        payload = crypto.role_payload(rewrite.signing_seed, grant.resource_id, grant.member_id, role, epoch)
        owner_key = crypto.b64(crypto.ed25519_public(rewrite.signing_seed))
    else:
        payload = crypto.compact_json({"resourceId": grant.resource_id, "memberId": grant.member_id, "role": role,
                                       "keyEpoch": epoch, "sig": crypto.b64(crypto.random_bytes(64))})
    return {"sealedRk": crypto.seal_box(rewrite.key, public), "sealedRole": crypto.seal_box(payload, public),
            "keyEpoch": epoch, "ownerEd25519PublicKey": owner_key}


def member_grant(state, rewrite):
    for grant in state.grants.values():
        if grant.resource_id == rewrite.resource_id and grant.member_id == rewrite.account.id:
            return grant
    return None


def replayed(wraps: dict, keep_older: bool) -> dict:
    """The owner's wraps by epoch with the newest epoch's key replaced by the one before it."""
    if len(wraps) < 2:
        return dict(wraps)
    epochs = sorted(wraps)
    newest, before = epochs[-1], epochs[-2]
    kept = dict(wraps) if keep_older else {}
    kept[newest] = wraps[before]
    return kept


def epoch_list(wraps: dict) -> list:
    return [{"keyEpoch": e, "wrappedRkDek": wraps[e]} for e in sorted(wraps)]


def rewrite_forged_grant(app, req, rewrite, body):
    state = app.state
    if req.principal.account.id != rewrite.account.id:
        return body
    grant = member_grant(state, rewrite)
    if grant is None:
        return body
    if req.path == "/api/sharing/grants" and rewrite.options.get("freshOwner"):
        for record in body["grants"]:
            if record["id"] == grant.id:
                record["ownerUserId"] = rewrite.account_id
        return body
    if req.path == f"/api/sharing/grants/{grant.id}/sealed":
        return forged_material(state, rewrite, grant)
    if req.path == f"/api/sharing/resources/{rewrite.resource_id}/epoch-keys":
        raise HttpError(404, "no key of the resource is sealed to this account")
    if req.path == "/api/sharing/resources/read-materials":
        body["memberKeyrings"] = [k for k in body["memberKeyrings"] if k["resourceId"] != rewrite.resource_id]
        resource = state.resources.get(rewrite.resource_id)
        if resource is not None and rewrite.resource_id in req.json_body()["resourceIds"]:
            body["legacyGrants"].append({"resourceId": rewrite.resource_id, "resourceKind": resource.kind,
                                         "material": forged_material(state, rewrite, grant)})
    return body


def rewrite_swapped_key(app, req, rewrite, body):
    if req.path == "/api/sharing/keys/lookup" and body.get("userId") == rewrite.account.id:
        body["x25519PublicKey"] = rewrite.options.get("x25519Text",
                                                      crypto.b64(crypto.x25519_public(rewrite.x25519_secret)))
        if rewrite.options.get("freshAccount"):
            body["userId"] = rewrite.account_id
            body["id"] = str(uuid.uuid4())
            body["ed25519PublicKey"] = crypto.b64(crypto.ed25519_public(rewrite.signing_seed))
    return body


def served_owner_wraps(req, resource, wraps: dict, body):
    """The owner's answers for `resource` (its current key, its epochs, its ring in a batched read)
    served from `wraps`, the owner's wraps by epoch as the hostile service chose them."""
    if req.path == f"/api/sharing/resource-keys/{resource.id}":
        newest = max(wraps)
        return {"wrappedRkDek": wraps[newest], "keyEpoch": newest}
    if req.path == f"/api/sharing/resource-keys/{resource.id}/epochs":
        return {"epochs": epoch_list(wraps)}
    if req.path == "/api/sharing/resources/read-materials":
        for ring in body["ownerKeyrings"]:
            if ring["resourceId"] == resource.id:
                ring["epochs"] = epoch_list(wraps)
    return body


def rewrite_replayed_epoch(app, req, rewrite, body):
    resource = app.state.resources.get(rewrite.resource_id)
    if resource is None or req.principal.account.id != rewrite.account.id:
        return body
    wraps = replayed(resource.owner_wraps, rewrite.options.get("keepOlder", True))
    return served_owner_wraps(req, resource, wraps, body)


def invented(wraps: dict, from_epoch: int, hidden) -> dict:
    """The owner's wraps by epoch with one more after the newest, holding the key of `from_epoch`,
    and without the `hidden` epochs."""
    if from_epoch not in wraps:
        return dict(wraps)
    kept = {e: w for e, w in wraps.items() if e not in hidden}
    kept[max(wraps) + 1] = wraps[from_epoch]
    return kept


def rewrite_invented_epoch(app, req, rewrite, body):
    resource = app.state.resources.get(rewrite.resource_id)
    if resource is None or req.principal.account.id != rewrite.account.id:
        return body
    wraps = invented(resource.owner_wraps, rewrite.options.get("fromEpoch", 0), rewrite.options.get("hidden", []))
    return served_owner_wraps(req, resource, wraps, body)


def served_member_keys(req, resource_id, rewritten, body):
    """The member's epoch keys of the resource (its listing, its ring in a batched read) as
    `rewritten` makes them of the sealed keys by epoch."""
    if req.path == f"/api/sharing/resources/{resource_id}/epoch-keys":
        rings = [body]
    elif req.path == "/api/sharing/resources/read-materials":
        rings = [ring for ring in body["memberKeyrings"] if ring["resourceId"] == resource_id]
    else:
        return body
    for ring in rings:
        keys = {entry["keyEpoch"]: entry["sealedRk"] for entry in ring["keys"]}
        keys = rewritten(keys)
        ring["keys"] = [{"keyEpoch": e, "sealedRk": keys[e]} for e in sorted(keys)]
    return body


def rewrite_served_epoch_key(app, req, rewrite, body):
    if req.principal.account.id != rewrite.account.id:
        return body
    public = crypto.unb64(rewrite.account.public_key["x25519PublicKey"])
    epoch = rewrite.options.get("epoch", 0)
    return served_member_keys(req, rewrite.resource_id,
                              lambda keys: {**keys, epoch: crypto.seal_box(rewrite.key, public)}, body)


def rewrite_fresh_epoch_keys(app, req, rewrite, body):
    if req.principal.account.id != rewrite.account.id:
        return body
    public = crypto.unb64(rewrite.account.public_key["x25519PublicKey"])
    return served_member_keys(req, rewrite.resource_id, lambda keys: {
        e: crypto.seal_box(crypto.random_bytes(crypto.KEY_BYTES), public) for e in keys}, body)


def rewrite_borrowed_owner_wrap(app, req, rewrite, body):
    """The owner's answers for the resource as if it had one epoch, holding the other's key."""
    source = app.state.resources.get(rewrite.options.get("fromResourceId"))
    if req.principal.account.id != rewrite.account.id or source is None or not source.owner_wraps:
        return body
    epoch = rewrite.options.get("epoch", 0)
    wraps = {epoch: source.owner_wraps[max(source.owner_wraps)]}
    if req.path == f"/api/sharing/resource-keys/{rewrite.resource_id}":
        return {"wrappedRkDek": wraps[epoch], "keyEpoch": epoch}
    if req.path == f"/api/sharing/resource-keys/{rewrite.resource_id}/epochs":
        return {"epochs": epoch_list(wraps)}
    if req.path == "/api/sharing/resources/read-materials" and body is not None and \
            rewrite.resource_id in req.json_body()["resourceIds"]:
        kind = "Project" if rewrite.resource_id in app.state.projects else "Task"
        rings = [ring for ring in body["ownerKeyrings"] if ring["resourceId"] != rewrite.resource_id]
        body["ownerKeyrings"] = rings + [{"resourceId": rewrite.resource_id, "resourceKind": kind,
                                          "epochs": epoch_list(wraps)}]
    return body


def rewrite_owner_omitted(app, req, rewrite, body):
    if req.path == "/api/sharing/grants" and req.principal.account.id == rewrite.account.id:
        for record in body["grants"]:
            record.pop("ownerUserId", None)
    return body


def rewrite_swapped_agent_key(app, req, rewrite, body):
    if req.path == "/api/agents" and req.principal.account.id == rewrite.account.id:
        for record in body:
            if record.get("id") == rewrite.options.get("agentId"):
                record["x25519PublicKey"] = crypto.b64(crypto.x25519_public(rewrite.x25519_secret))
    return body


def rewrite_hidden_identity(app, req, rewrite, body):
    if req.path in TOKEN_ANSWERS:
        # The answer's own access token names the account it was issued to.
        token = app.state.tokens.get(body.get("accessToken"))
        if rewrite.options.get("freshAccount") and token is not None and token.account is rewrite.account:
            body["userId"] = rewrite.account_id
        return body
    if req.principal.account.id != rewrite.account.id or req.method != "GET":
        return body
    if req.path == "/api/account/key-material":
        body["wrappedX25519Sk"] = None
    elif req.path == "/api/sharing/keys/mine":
        raise HttpError(404, "no sharing key published")
    return body


def newer_wraps_hidden(body, resource_id, epoch):
    """The wraps of an answer without those that give the resource's key above `epoch`."""
    def kept(wraps):
        return [w for w in wraps if w["childResourceId"] != resource_id
                or w.get("childKeyEpoch", w["parentKeyEpoch"]) <= epoch]
    if "wraps" in body:
        body["wraps"] = kept(body["wraps"])
    for parent in body.get("wrapsByParent", []):
        parent["wraps"] = kept(parent["wraps"])
    return body


def rewrite_rolled_back_route(app, req, rewrite, body):
    if req.principal.account.id != rewrite.account.id:
        return body
    epoch = rewrite.options["epoch"]
    if req.path.startswith("/api/tasks/") and req.path.endswith("/rekey-route"):
        if body.get("canonicalResourceId") == rewrite.resource_id:
            body["keyEpoch"] = epoch
            body["authorityKeyEpoch"] = rewrite.options.get("authorityEpoch", epoch)
        return body
    if not rewrite.options.get("hideNewer"):
        return body
    body = served_member_keys(req, rewrite.resource_id, lambda keys: {e: k for e, k in keys.items() if e <= epoch},
                              body)
    if req.path.endswith("/wraps") or req.path == "/api/sharing/resources/read-materials":
        body = newer_wraps_hidden(body, rewrite.resource_id, epoch)
    return body


def rewrite_unlisted_grant(app, req, rewrite, body):
    if req.path != "/api/sharing/grants" or req.principal.account.id != rewrite.account.id:
        return body
    grant = member_grant(app.state, rewrite)
    if grant is None:
        return body
    listing = rewrite.options.get("listing", "omitted")
    if listing == "omitted":
        body["grants"] = [record for record in body["grants"] if record["id"] != grant.id]
    for record in body["grants"]:
        if record["id"] == grant.id and listing == "pending":
            record["status"] = "pending"
            record["acceptedAt"] = None
        elif record["id"] == grant.id:
            record["resourceId"] = rewrite.other_resource_id
    return body


def replaced_wraps(rewrite, wraps):
    """The wraps with those of the resource under the parent epoch replaced by the service's."""
    child, parent = rewrite.resource_id, rewrite.options["parentResourceId"]
    epoch = rewrite.options.get("parentEpoch", 0)
    kept = [w for w in wraps if w["childResourceId"] != child or w["parentKeyEpoch"] != epoch]
    if len(kept) == len(wraps):
        return wraps
    under = crypto.unb64(rewrite.options["parentKeyBase64"])
    wrapped = crypto.wrap_key_bound(rewrite.key, under, crypto.wrap_v2_aad(child, parent, epoch, epoch))
    return kept + [{"childResourceId": child, "wrappedChildKey": wrapped, "parentKeyEpoch": epoch,
                    "childKeyEpoch": epoch}]


def rewrite_replaced_wrap(app, req, rewrite, body):
    if req.principal.account.id != rewrite.account.id:
        return body
    listed = (f"/api/sharing/resources/{rewrite.resource_id}/wraps",
              f"/api/sharing/resources/{rewrite.options['parentResourceId']}/wraps")
    if req.path in listed:
        body["wraps"] = replaced_wraps(rewrite, body["wraps"])
    elif req.path == "/api/sharing/resources/read-materials":
        for parent in body["wrapsByParent"]:
            if parent["parentResourceId"] == rewrite.options["parentResourceId"]:
                parent["wraps"] = replaced_wraps(rewrite, parent["wraps"])
    return body


def rewrite_borrowed_user_id(app, req, rewrite, body):
    borrowed = rewrite.options["userIdOf"]
    if req.path in TOKEN_ANSWERS:
        token = app.state.tokens.get(body.get("accessToken"))
        if "userId" in body and token is not None and token.account is rewrite.account:
            body["userId"] = borrowed
    elif (req.path == "/api/sharing/keys/mine" and req.method == "GET"
          and req.principal.account.id == rewrite.account.id):
        body["userId"] = borrowed
    return body


REWRITERS = {"forgedGrant": rewrite_forged_grant, "swappedKey": rewrite_swapped_key,
             "replayedEpoch": rewrite_replayed_epoch, "inventedEpoch": rewrite_invented_epoch,
             "servedEpochKey": rewrite_served_epoch_key, "freshEpochKeys": rewrite_fresh_epoch_keys,
             "ownerOmitted": rewrite_owner_omitted, "addedGrant": lambda app, req, rewrite, body: body,
             "swappedAgentKey": rewrite_swapped_agent_key, "hiddenIdentity": rewrite_hidden_identity,
             "rolledBackRoute": rewrite_rolled_back_route,
             "unlistedGrant": rewrite_unlisted_grant,
             "borrowedOwnerWrap": rewrite_borrowed_owner_wrap,
             "borrowedUserId": rewrite_borrowed_user_id,
             "replacedWrap": rewrite_replaced_wrap}


def rewrite(app, req, response: Response) -> Response:
    """The answer as the hostile service sends it: every rewrite applied to a successful JSON
    answer of the API."""
    rewrites = list(app.hostile)
    if req.principal is None:
        # Of the answers without a bearer token, only the login's and the refresh's are rewritten.
        rewrites = [r for r in rewrites if r.mode in TOKEN_MODES and req.path in TOKEN_ANSWERS]
    if response.status == 404 and req.principal is not None:
        for each in (r for r in rewrites if r.mode in ANSWER_ABSENT):
            with app.state.lock:
                answer = REWRITERS[each.mode](app, req, each, None)
            if answer is not None:
                return Response.json(answer)
    if not rewrites or response.status != 200 or not response.body:
        return response
    body = json.loads(response.body)
    with app.state.lock:
        for each in rewrites:
            body = REWRITERS[each.mode](app, req, each, body)
    response.body = encode_json(body)
    return response


def plant_task(state, rewrite, title):
    """A task of the project, sealed under the service's key at the member's epoch."""
    resource = state.resources.get(rewrite.resource_id)
    grant = member_grant(state, rewrite)
    if resource is None or grant is None or resource.kind != "Project":
        raise HttpError(400, "plant needs a shared project the member holds a grant of")
    owner = state.account_by_id(resource.owner_id)
    task = seed_task(state, owner, {"projectId": resource.id, "keyMode": "project"}, False)
    task.fields["encryptedContent"] = seed.seal_document({"title": title, "details": None}, rewrite.key,
                                                         f"task:{task.id}", grant.key_epoch)
    return task.id


def add_grant(state, rewrite, member_email):
    """A grant of the owner's resource for an account nobody shared with, or (`freshUserId`) for
    that account's address under a user id nobody has."""
    resource = state.resources.get(rewrite.resource_id)
    member = state.find_account(member_email) if isinstance(member_email, str) else None
    if resource is None or resource.owner_id != rewrite.account.id or member is None:
        raise HttpError(400, "addedGrant needs a resource of the owner `email` and an account `member`")
    member_id = rewrite.account_id if rewrite.options.get("freshUserId") else member.id
    grant = Grant(resource.id, resource.kind.lower(), resource.owner_id, member_id, "user", True, True,
                  resource.current_epoch, member_email=member.email)
    state.grants[grant.id] = grant
    return grant.id


def whole_number(value) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)


def stop(app, req):
    app.hostile.clear()
    return Response.empty()


def start(app, req):
    body = control_body(req)
    account = account_for(app, body)
    mode = body.get("mode")
    if mode not in MODES:
        raise HttpError(400, f"mode must be one of {', '.join(MODES)}")
    options = {k: body[k] for k in ("signature", "keepOlder", "freshOwner", "freshAccount", "fromEpoch", "hidden",
                                   "x25519Text", "agentId", "epoch", "authorityEpoch", "hideNewer",
                                   "listing", "fromResourceId", "freshUserId", "parentResourceId",
                                   "parentKeyBase64", "parentEpoch") if k in body}
    if mode == "forgedGrant" and options.get("signature", "random") not in ("random", "service", "owner"):
        raise HttpError(400, "signature must be random, service or owner")
    if mode == "unlistedGrant" and options.get("listing", "omitted") not in UNLISTED:
        raise HttpError(400, f"listing must be one of {', '.join(UNLISTED)}")
    resource_id = body.get("resourceId")
    if (mode not in ("swappedKey", "ownerOmitted", "swappedAgentKey", "hiddenIdentity", "borrowedUserId")
            and not isinstance(resource_id, str)):
        raise HttpError(400, f"{mode} needs a resourceId")
    if mode == "borrowedUserId":
        lender = app.state.find_account(body.get("userIdOf")) if isinstance(body.get("userIdOf"), str) else None
        if lender is None:
            raise HttpError(400, "borrowedUserId needs userIdOf, the email of another account")
        options["userIdOf"] = lender.id
    if mode == "swappedAgentKey" and not isinstance(options.get("agentId"), str):
        raise HttpError(400, "swappedAgentKey needs an agentId")
    if mode == "rolledBackRoute" and not (whole_number(options.get("epoch"))
                                          and whole_number(options.get("authorityEpoch", 0))):
        raise HttpError(400, "rolledBackRoute needs an integer epoch, and authorityEpoch when given")
    if mode == "borrowedOwnerWrap" and not isinstance(options.get("fromResourceId"), str):
        raise HttpError(400, "borrowedOwnerWrap needs a fromResourceId")
    if mode == "replacedWrap" and not (isinstance(options.get("parentResourceId"), str)
                                       and isinstance(options.get("parentKeyBase64"), str)
                                       and whole_number(options.get("parentEpoch", 0))):
        raise HttpError(400, "replacedWrap needs a parentResourceId, a parentKeyBase64 and an integer parentEpoch")
    if account.public_key is None:
        raise HttpError(400, f"{account.email} has published no sharing key")
    made = Rewrite(mode, account, resource_id, **options)
    answer = made.describe()
    with app.state.lock:
        if mode in ("forgedGrant", "unlistedGrant") and member_grant(app.state, made) is None:
            raise HttpError(404, f"{account.email} holds no grant of {resource_id}")
        if "plant" in body:
            answer["plantedTaskId"] = plant_task(app.state, made, body["plant"])
        if mode == "addedGrant":
            answer["grantId"] = add_grant(app.state, made, body.get("member"))
    app.hostile.append(made)
    return Response.json(answer)
