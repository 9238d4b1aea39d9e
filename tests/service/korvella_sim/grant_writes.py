"""Sharing writes of tasks and projects: the owner's first copy of a resource key, the batch
re-seal of task rows under it, grants to a person or one of the owner's agents, role changes,
revocation, and the key-epoch advance of a personal resource.

What a service can check from plaintext is checked (owners, epochs, published key ids, the
blob headers); the ledger opens every wrapped and sealed key and every role as a test bench.
"""
from . import bodies as B
from .access import Viewer, require_task
from .control import PREFIX, control_body
from .entities import PROJECT, TASK, Grant
from .keystate import blob_header, current_epoch, ensure_resource, resource_epochs
from .org_writes import ADVANCE, REMAINING
from .share_access import refuse_blocked
from .sharing_keys import grant_record
from .task_records import resource_kind
from .vault import resource_key
from .wire import AUTH_ACCOUNT, HttpError, Response

MAX_EPOCH = 255
REKEY_BATCH_LIMIT = 200
PUT_KEY = (("wrappedRkDek", B.BASE64, B.REQUIRED), ("keyEpoch", B.I32, B.REQUIRED))
REKEY_ITEM = (("id", B.ID, B.REQUIRED), ("encryptedContent", B.BASE64, B.REQUIRED), ("resourceId", B.ID, B.REQUIRED),
              ("keyEpoch", B.I32, B.REQUIRED), ("expectedContentVersion", B.I32, B.REQUIRED))
REKEY_BATCH = (("items", B.OBJECTS, B.REQUIRED), ("wraps", B.OBJECTS, B.REQUIRED))
EPOCH_KEY = (("keyEpoch", B.I32, B.REQUIRED), ("sealedRk", B.BASE64, B.REQUIRED), ("memberPublicKeyId", B.ID))
CREATE_GRANT = (("memberEmail", B.TEXT), ("sealedRk", B.BASE64, B.REQUIRED), ("sealedRole", B.BASE64, B.REQUIRED),
                ("roleSignerPublicKeyId", B.ID, B.REQUIRED), ("keyEpoch", B.I32, B.REQUIRED),
                ("canWrite", B.BOOL, B.REQUIRED), ("canComment", B.BOOL, B.REQUIRED), ("sealedLabel", B.BASE64),
                ("memberAgentId", B.ID), ("memberPublicKeyId", B.ID), ("epochKeys", B.OBJECTS))
CHANGE_ROLE = (("sealedRole", B.BASE64, B.REQUIRED), ("roleSignerPublicKeyId", B.ID, B.REQUIRED),
               ("canWrite", B.BOOL, B.REQUIRED), ("canComment", B.BOOL, B.REQUIRED))


def register(router):
    add = lambda method, path, handler: router.add(method, path, AUTH_ACCOUNT)(handler)  # noqa: E731
    add("PUT", "/api/sharing/tasks/{id}/key", put_task_key)
    add("PUT", "/api/sharing/projects/{id}/key", put_project_key)
    add("POST", "/api/tasks/rekey-batch", rekey_batch)
    add("POST", "/api/sharing/tasks/{id}/grants", create_task_grant)
    add("POST", "/api/sharing/projects/{id}/grants", create_project_grant)
    add("POST", "/api/sharing/grants/{id}/role", change_role)
    add("DELETE", "/api/sharing/grants/{id}", delete_grant)
    # Reached when the organization module's advance passes a resource on (org_writes.py).
    add("POST", "/api/sharing/resources/{id}/advance-epoch", advance_epoch)
    router.add("PUT", PREFIX + "/grants/{id}/status")(set_grant_status)


def check_epoch(epoch, field="keyEpoch"):
    if not 0 <= epoch <= MAX_EPOCH:
        raise HttpError(400, f"{field} must be 0 to {MAX_EPOCH}")


# -- the owner's first copy of a resource key -----------------------------------------------------

def store_owner_key(state, req, resource_id, kind, values):
    epoch = values["keyEpoch"]
    check_epoch(epoch)
    resource = state.resources.get(resource_id)
    if resource is not None and resource.owner_wraps:
        raise HttpError(409, f"resource {resource_id} already has a key; advance its epoch instead")
    if resource_epochs(state, resource_id):
        raise HttpError(409, f"resource {resource_id} is already reached through another key")
    owner = req.principal.account
    state.vault.learn_owner_wrap(req, "wrappedRkDek", values["wrappedRkDek"], owner, resource_id, epoch)
    resource = ensure_resource(state, resource_id, kind, owner.id)
    resource.owner_wraps[epoch] = values["wrappedRkDek"]


def put_task_key(app, req):
    values = B.read(req.json_body(), PUT_KEY)
    state = app.state
    with state.lock:
        task = require_task(state, Viewer(state, req.principal), req.params["id"])
        if task.owner_id != req.principal.account.id:
            raise HttpError(403, "only the task's owner gives it a key")
        store_owner_key(state, req, task.id, TASK, values)
        return Response.empty()


def put_project_key(app, req):
    values = B.read(req.json_body(), PUT_KEY)
    state = app.state
    with state.lock:
        project = state.projects.get(req.params["id"])
        if project is None or not Viewer(state, req.principal).sees_project(project):
            raise HttpError(404, f"project {req.params['id']} not found")
        if project.owner_id != req.principal.account.id or project.org_id is not None:
            raise HttpError(403, "only the owner of a personal project gives it a key")
        store_owner_key(state, req, project.id, PROJECT, values)
        project.resource_id = project.id
        return Response.empty()


# -- rows moved under a resource key --------------------------------------------------------------

def rekey_item(state, req, item, field):
    """One row under the key it names; (applied, reason)."""
    task = state.tasks.get(item["id"])
    viewer = Viewer(state, req.principal)
    if task is None or not viewer.sees(task):
        return False, "not found"
    if task.owner_id != req.principal.account.id:
        return False, "only the task's owner moves it under a key"
    resource = state.resources.get(item["resourceId"])
    if resource is None or resource.kind != TASK:
        return False, f"no task resource {item['resourceId']}"
    if item["resourceId"] not in ancestry(state, task):
        return False, "a row goes under its own key or an ancestor's"
    if item["keyEpoch"] != current_epoch(state, resource.id):
        return False, f"key epoch {item['keyEpoch']} is not the current epoch of {resource.id}"
    version = task.get("contentVersion") or 0
    if item["expectedContentVersion"] != version:
        return False, f"stale content: the task is at content version {version}"
    if blob_header(item["encryptedContent"]) != (3, item["keyEpoch"]):
        raise HttpError(400, f"{field}.encryptedContent must be sealed under the resource key at its epoch (scheme 3)")
    binding = f"series:{task.get('recurrenceSeriesId')}" if task.get("recurrenceSeriesId") else f"task:{task.id}"
    state.vault.open_content(req, f"{field}.encryptedContent", item["encryptedContent"], binding,
                             req.principal.account, resource_key(resource.id, item["keyEpoch"]))
    task.fields["encryptedContent"] = item["encryptedContent"]
    task.fields["contentVersion"] = version + 1
    task.fields["resourceId"] = resource.id
    task.fields["resourceKind"] = resource_kind(task.fields)
    return True, None


def ancestry(state, task) -> list:
    """The task's id and its ancestors' ids, nearest first."""
    ids = [task.id]
    while task.parent_id is not None and task.parent_id not in ids:
        ids.append(task.parent_id)
        task = state.tasks.get(task.parent_id)
        if task is None:
            break
    return ids


def rekey_batch(app, req):
    values = B.read(req.json_body(), REKEY_BATCH)
    if values["wraps"]:
        raise HttpError(400, "wraps are stored under their parent (PUT /api/sharing/resources/{id}/wraps)")
    items = B.read_items(values["items"], REKEY_ITEM, "items")
    if not items or len(items) > REKEY_BATCH_LIMIT:
        raise HttpError(400, f"a batch carries 1 to {REKEY_BATCH_LIMIT} items")
    if len({i["id"] for i in items}) != len(items):
        raise HttpError(400, "a task appears twice in the batch")
    state = app.state
    with state.lock:
        results = []
        for n, item in enumerate(items):
            applied, reason = rekey_item(state, req, item, f"items[{n}]")
            results.append({"id": item["id"], "applied": applied, "reason": reason})
        return Response.json({"results": results})


# -- grants ---------------------------------------------------------------------------------------

def grant_member(state, owner, values):
    """(member id, member type, email, published key) of the grantee the body names."""
    email, agent_id = values.get("memberEmail"), values.get("memberAgentId")
    if (email is None) == (agent_id is None):
        raise HttpError(400, "a grant names exactly one of memberEmail and memberAgentId")
    if agent_id is not None:
        agent = state.agents.get(agent_id)
        if agent is None or agent.account.id != owner.id or agent.revoked:
            raise HttpError(404, f"no active agent {agent_id} of this account")
        if values.get("memberPublicKeyId") is not None:
            raise HttpError(400, "an agent grant has no memberPublicKeyId")
        return agent.id, "agent", None, {"x25519PublicKey": agent.record["x25519PublicKey"], "id": None}
    account = state.find_account(email)
    if account is None or account.public_key is None:
        raise HttpError(404, f"no account with a published sharing key for {email}")
    if account.id == owner.id:
        raise HttpError(400, "a resource is not shared with its own owner")
    if values.get("memberPublicKeyId") != account.public_key["id"]:
        raise HttpError(409, "memberPublicKeyId is not the member's current published key")
    return account.id, "user", account.email, account.public_key


def create_grant(app, req, resource_id, kind_word):
    values = B.read(req.json_body(), CREATE_GRANT)
    check_epoch(values["keyEpoch"])
    epoch_keys = B.read_items(values.get("epochKeys", []), EPOCH_KEY, "epochKeys")
    state = app.state
    owner = req.principal.account
    with state.lock:
        resource = state.resources.get(resource_id)
        if resource is None or resource.owner_id != owner.id or not resource.owner_wraps:
            raise HttpError(404, f"no shared {kind_word} {resource_id} of this account (store its key first)")
        current = current_epoch(state, resource_id)
        if values["keyEpoch"] != current:
            raise HttpError(409, f"keyEpoch must be the resource's current epoch {current}")
        signer = owner.public_key
        if signer is None or values["roleSignerPublicKeyId"] != signer["id"]:
            raise HttpError(409, "roleSignerPublicKeyId is not the owner's current published key")
        member_id, member_type, email, public = grant_member(state, owner, values)
        refuse_blocked(state, owner.id, member_id)
        if any(g.resource_id == resource_id and g.member_id == member_id and g.live for g in state.grants.values()):
            raise HttpError(409, "this member already holds a grant on the resource")
        for i, key in enumerate(epoch_keys):
            if key["keyEpoch"] not in resource_epochs(state, resource_id):
                raise HttpError(409, f"epochKeys[{i}]: the resource has no key epoch {key['keyEpoch']}")
            if key.get("memberPublicKeyId") != public["id"]:
                raise HttpError(409, f"epochKeys[{i}] is not sealed to the member's current key")
        vault = state.vault
        sealed = resource.member_keys.setdefault(member_id, {})
        for i, key in enumerate(epoch_keys):
            vault.learn_sealed_key(req, f"epochKeys[{i}].sealedRk", key["sealedRk"], member_id, resource_id,
                                   key["keyEpoch"])
            sealed[key["keyEpoch"]] = key["sealedRk"]
        vault.learn_sealed_key(req, "sealedRk", values["sealedRk"], member_id, resource_id, values["keyEpoch"])
        sealed.setdefault(values["keyEpoch"], values["sealedRk"])
        vault.check_role(req, "sealedRole", values["sealedRole"], member_id, signer)
        grant = Grant(resource_id, kind_word, owner.id, member_id, member_type, values["canWrite"],
                      values["canComment"], values["keyEpoch"], sealed_rk=values["sealedRk"],
                      sealed_role=values["sealedRole"], member_public_key_id=public["id"],
                      status="accepted" if member_type == "agent" else "pending", member_email=email)
        grant.sealed_label = values.get("sealedLabel")
        state.grants[grant.id] = grant
        return Response.json(grant_record(state, grant, "outgoing"))


def create_task_grant(app, req):
    with app.state.lock:
        require_task(app.state, Viewer(app.state, req.principal), req.params["id"])
    return create_grant(app, req, req.params["id"], "task")


def create_project_grant(app, req):
    return create_grant(app, req, req.params["id"], "project")


def owned_grant(state, principal, grant_id):
    grant = state.grants.get(grant_id)
    if grant is None or grant.owner_id != principal.account.id or principal.is_agent:
        raise HttpError(404, f"no outgoing grant {grant_id}")
    return grant


def change_role(app, req):
    values = B.read(req.json_body(), CHANGE_ROLE)
    if values["canWrite"] and not values["canComment"]:
        raise HttpError(400, "an editor also comments")
    state = app.state
    owner = req.principal.account
    with state.lock:
        grant = owned_grant(state, req.principal, req.params["id"])
        if grant.kind == "calendar":
            raise HttpError(400, "a free/busy share has no role")
        signer = owner.public_key
        if signer is None or values["roleSignerPublicKeyId"] != signer["id"]:
            raise HttpError(409, "roleSignerPublicKeyId is not the owner's current published key")
        state.vault.check_role(req, "sealedRole", values["sealedRole"], grant.member_id, signer)
        grant.sealed_role = values["sealedRole"]
        grant.can_write, grant.can_comment = values["canWrite"], values["canComment"]
        grant.status_version += 1
        return Response.json(grant_record(state, grant, "outgoing"))


def delete_grant(app, req):
    """The owner ends a member's grant, or a member leaves; nothing else changes here: the
    owner's client advances the key afterwards."""
    state = app.state
    with state.lock:
        grant = state.grants.get(req.params["id"])
        member_ids = {req.principal.account.id} | ({req.principal.agent.id} if req.principal.is_agent else set())
        if grant is None or not (grant.owner_id == req.principal.account.id or grant.member_id in member_ids):
            raise HttpError(404, f"no grant {req.params['id']}")
        del state.grants[grant.id]
        return Response.empty()


# -- the key-epoch advance of a personal resource -------------------------------------------------

def advance_epoch(app, req):
    """The resource's key at the next epoch: the owner's copy and one sealed copy for every
    member who keeps access, all in one request; nobody else gets the new key."""
    values = B.read(req.json_object(), ADVANCE)
    state = app.state
    owner = req.principal.account
    with state.lock:
        resource = state.resources.get(req.params["id"])
        if resource is None or resource.owner_id != owner.id or not resource.owner_wraps:
            raise HttpError(404, f"no shared resource {req.params['id']} of this account")
        if values["resourceKind"] != resource.kind.lower():
            raise HttpError(400, f"resourceKind must be {resource.kind.lower()}")
        if values["seriesBlobs"] or values["labelProjections"] or "orgSealedRk" in values:
            raise HttpError(400, "a personal resource advances without series blobs, projections or an org door")
        current = current_epoch(state, resource.id)
        epoch = values["keyEpoch"]
        if epoch != current + 1 or epoch > MAX_EPOCH:
            raise HttpError(409, f"keyEpoch must be the next epoch {current + 1} (at most {MAX_EPOCH})")
        members = B.read_items(values["remainingMembers"], REMAINING, "remainingMembers")
        people = [g for g in state.grants.values()
                  if g.resource_id == resource.id and g.live and g.member_type == "user" and g.member_email]
        # An address held by two grants (one under an id no account has: a hostile listing) names
        # the account that holds it.
        live = {g.member_email.lower(): g for g in people if state.account_by_id(g.member_id) is None}
        live.update({g.member_email.lower(): g for g in people if state.account_by_id(g.member_id) is not None})
        named = [m["memberEmail"].lower() for m in members]
        if sorted(named) != sorted(live):
            raise HttpError(409, "remainingMembers must name every live member once, and nobody else")
        for i, member in enumerate(members):
            account = state.account_by_id(live[member["memberEmail"].lower()].member_id)
            if (account is None or account.public_key is None
                    or member["memberPublicKeyId"] != account.public_key["id"]):
                raise HttpError(409, f"remainingMembers[{i}] is not sealed to the member's current key")
        vault = state.vault
        vault.learn_owner_wrap(req, "ownerWrappedRkDek", values["ownerWrappedRkDek"], owner, resource.id, epoch)
        resource.owner_wraps[epoch] = values["ownerWrappedRkDek"]
        for i, member in enumerate(members):
            grant = live[member["memberEmail"].lower()]
            vault.learn_sealed_key(req, f"remainingMembers[{i}].sealedRk", member["sealedRk"], grant.member_id,
                                   resource.id, epoch)
            resource.member_keys.setdefault(grant.member_id, {})[epoch] = member["sealedRk"]
        return Response.empty()



# -- test control -------------------------------------------------------------------------------

def set_grant_status(app, req):
    """`status` of a grant as its member's answer would leave it (accepted, declined ...)."""
    status = control_body(req).get("status")
    if not isinstance(status, str):
        raise HttpError(400, "status is required")
    with app.state.lock:
        grant = app.state.grants.get(req.params["id"])
        if grant is None:
            raise HttpError(404, f"no grant {req.params['id']}")
        grant.status = status
        grant.status_version += 1
        return Response.json(grant_record(app.state, grant, "incoming"))
