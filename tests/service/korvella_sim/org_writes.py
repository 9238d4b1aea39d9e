"""Organization writes: founding an organization with its first key grants, its name and
avatar, members and their roles, leaving and deleting, the key rotation with its finalize
step, and the organization's doors to its projects' keys.

The simulator opens every "AdminSeal" it is sent with the grantee's sharing secret (which
it knows for seeded identities and learns from the key material a client uploads) and
refuses one that does not hold the organization's key: a real service cannot check this,
the test bench does."""
from . import bodies as B
from . import crypto
from .organizations import ADMIN, MEMBER, Organization, content_key, content_key_id, member_org, org_record
from .wire import AUTH_ACCOUNT, AUTH_ANY, HttpError, Response

MAX_EPOCH = 255
ROLES = (ADMIN, MEMBER)
GRANT = (("kind", B.TEXT, B.REQUIRED), ("granteeUserId", B.ID), ("sealedBlob", B.BASE64, B.REQUIRED),
         ("keyEpoch", B.I32, B.REQUIRED), ("memberPublicKeyId", B.ID))


def register(router):
    account = lambda method, path, handler: router.add(method, path, AUTH_ACCOUNT)(handler)  # noqa: E731
    anyone = lambda method, path, handler: router.add(method, path, AUTH_ANY)(handler)  # noqa: E731
    account("POST", "/api/orgs/", create_org)
    account("PUT", "/api/orgs/{id}/name", rename_org)
    account("PUT", "/api/orgs/{id}/avatar", set_avatar)
    account("DELETE", "/api/orgs/{id}", delete_org)
    account("DELETE", "/api/orgs/{id}/membership", leave_org)
    anyone("GET", "/api/orgs/{id}/members", list_members)
    anyone("GET", "/api/orgs/{id}/directory", search_directory)
    account("POST", "/api/orgs/{id}/members", add_member)
    account("PUT", "/api/orgs/{id}/members/{userId}/role", change_role)
    account("DELETE", "/api/orgs/{id}/members/{userId}", remove_member)
    account("POST", "/api/orgs/{id}/rotate-key", rotate_key)
    account("POST", "/api/orgs/{id}/rotate-key/finalize", finalize_rotation)
    account("PUT", "/api/orgs/resources/{id}/keys", put_resource_keys)
    register_advance(router)


# -- helpers ------------------------------------------------------------------------------------

def admin_org(state, principal, org_id) -> Organization:
    org = member_org(state, principal, org_id)
    if not org.is_admin(principal.account.id):
        raise HttpError(403, "only an admin of the organization may do this")
    return org


def member_record(state, org, user_id) -> dict:
    account = state.account_by_id(user_id)
    key = account.public_key
    return {"memberUserId": user_id, "displayName": account.chosen_display_name or account.display_name,
            "role": org.members[user_id], "status": org.statuses.get(user_id, "Active"),
            "x25519PublicKey": key["x25519PublicKey"] if key else None, "x25519PublicKeyId": key["id"] if key else None}


def read_grants(items, where):
    return B.read_items(items, GRANT, where)


def open_admin_seal(state, grant, where) -> bytes:
    """The organization key an "AdminSeal" holds, opened with its grantee's secret; 400 when it
    is not sealed to the grantee's current published key or does not open."""
    grantee = state.account_by_id(grant.get("granteeUserId"))
    if grantee is None or grantee.public_key is None:
        raise HttpError(400, f"{where}: the grantee has no published sharing key")
    if grant.get("memberPublicKeyId") != grantee.public_key["id"]:
        raise HttpError(409, f"{where}: not sealed to the grantee's current published key")
    secret = state.vault.secrets.get(grantee.id)
    if secret is None:
        raise HttpError(400, f"{where}: the simulator does not know the grantee's sharing secret")
    try:
        key = crypto.open_box(grant["sealedBlob"], secret)
    except crypto.OpenFailed:
        raise HttpError(400, f"{where}: the AdminSeal does not open with the grantee's key") from None
    if len(key) != crypto.KEY_BYTES:
        raise HttpError(400, f"{where}: the AdminSeal holds {len(key)} bytes, not a key")
    return key


def stored_grant(grant) -> dict:
    return {"kind": grant["kind"], "granteeUserId": grant.get("granteeUserId"), "sealedBlob": grant["sealedBlob"],
            "keyEpoch": grant["keyEpoch"]}


def check_name(state, req, org, text, epoch):
    """A name sealed under the content key at `epoch` (scheme 3), opened for the ledger."""
    header = crypto.blob_header(crypto.unb64(text))
    if header != (crypto.SCHEME_RESOURCE, epoch):
        raise HttpError(400, f"encryptedName must be scheme 3 at the organization key epoch {epoch}")
    state.vault.open_content(req, "encryptedName", text, f"org:{org.id}", None,
                             expect={"key": "resource", "resourceId": content_key_id(org.id), "epoch": epoch})


def single_admin_grant(state, org, grants, user_id, where):
    admin_seals = [g for g in grants if g["kind"] == "AdminSeal"]
    if len(grants) != 1 or len(admin_seals) != 1 or admin_seals[0].get("granteeUserId") != user_id:
        raise HttpError(400, f"{where} must be exactly one AdminSeal for the new admin")
    grant = admin_seals[0]
    if grant["keyEpoch"] != org.current_epoch:
        raise HttpError(409, f"{where}: the AdminSeal must be at the current epoch {org.current_epoch}")
    if open_admin_seal(state, grant, where) != org.private_keys[org.current_epoch]:
        raise HttpError(400, f"{where}: the AdminSeal does not hold the current organization key")
    return grant


# -- the organization ---------------------------------------------------------------------------

def create_org(app, req):
    body = B.read(req.json_object(), (("id", B.NEW_ID, B.REQUIRED), ("encryptedName", B.BASE64, B.PRESENT),
                                      ("orgKeyGrants", B.OBJECTS, B.REQUIRED)))
    grants = read_grants(body["orgKeyGrants"], "orgKeyGrants")
    state = app.state
    founder = req.principal.account
    with state.lock:
        if body["id"] in state.orgs:
            raise HttpError(409, f"organization {body['id']} exists")
        kinds = [g["kind"] for g in grants]
        if kinds != ["AdminSeal", "RecoveryWrap"] or any(g["keyEpoch"] != 0 for g in grants):
            raise HttpError(400, "orgKeyGrants must be the founder's AdminSeal and a RecoveryWrap, both at epoch 0")
        if grants[0].get("granteeUserId") != founder.id:
            raise HttpError(400, "the AdminSeal must name the founder")
        if "granteeUserId" in grants[1] or "memberPublicKeyId" in grants[1]:
            raise HttpError(400, "a RecoveryWrap names no grantee")
        key = open_admin_seal(state, grants[0], "orgKeyGrants[0]")
        org = Organization(body["id"], founder.id)
        org.members[founder.id] = ADMIN
        org.private_keys[0] = key
        state.vault.add_key(content_key_id(org.id), 0, content_key(key))
        org.grants = [stored_grant(g) for g in grants]
        if body.get("encryptedName") is not None:
            check_name(state, req, org, body["encryptedName"], 0)
            org.encrypted_name = body["encryptedName"]
        state.orgs[org.id] = org
        return Response.json(org_record(org), status=201)


def rename_org(app, req):
    body = B.read(req.json_object(), (("encryptedName", B.BASE64, B.REQUIRED),))
    state = app.state
    with state.lock:
        org = admin_org(state, req.principal, req.params["id"])
        check_name(state, req, org, body["encryptedName"], org.current_epoch)
        org.encrypted_name = body["encryptedName"]
        return Response.json(org_record(org))


def set_avatar(app, req):
    body = B.read(req.json_object(), (("color", B.TEXT, B.PRESENT), ("glyph", B.TEXT, B.PRESENT)))
    with app.state.lock:
        org = admin_org(app.state, req.principal, req.params["id"])
        org.avatar_color, org.avatar_glyph = body.get("color"), body.get("glyph")
        return Response.json(org_record(org))


def delete_org(app, req):
    state = app.state
    with state.lock:
        org = member_org(state, req.principal, req.params["id"])
        if org.owner_id != req.principal.account.id:
            raise HttpError(403, "only the founding owner may delete the organization")
        if any(p.org_id == org.id for p in state.projects.values()):
            raise HttpError(409, "the organization still owns projects")
        del state.orgs[org.id]
        return Response.empty()


def leave_org(app, req):
    with app.state.lock:
        org = member_org(app.state, req.principal, req.params["id"])
        if org.owner_id == req.principal.account.id:
            raise HttpError(409, "the owner cannot leave their own organization")
        del org.members[req.principal.account.id]
        return Response.empty()


# -- members ------------------------------------------------------------------------------------

def list_members(app, req):
    state = app.state
    with state.lock:
        org = member_org(state, req.principal, req.params["id"])
        return Response.json({"members": [member_record(state, org, u) for u in org.members]})


def search_directory(app, req):
    query = (req.query_param("q") or "").lower()
    state = app.state
    with state.lock:
        org = member_org(state, req.principal, req.params["id"])
        found = [member_record(state, org, u) for u in org.members]
        return Response.json({"members": [m for m in found if query in m["displayName"].lower()]})


def add_member(app, req):
    body = B.read(req.json_object(), (("memberEmail", B.TEXT, B.REQUIRED), ("role", B.TEXT, B.REQUIRED),
                                      ("orgKeyGrants", B.OBJECTS)))
    if body["role"] not in ROLES:
        raise HttpError(400, f"role must be one of {', '.join(ROLES)}")
    state = app.state
    with state.lock:
        org = admin_org(state, req.principal, req.params["id"])
        account = state.find_account(body["memberEmail"])
        if account is None:
            raise HttpError(404, f"no account {body['memberEmail']}")
        if account.id in org.members:
            raise HttpError(409, f"{body['memberEmail']} is already a member")
        grants = read_grants(body.get("orgKeyGrants") or [], "orgKeyGrants")
        if body["role"] == ADMIN:
            org.grants.append(stored_grant(single_admin_grant(state, org, grants, account.id, "orgKeyGrants")))
        elif grants:
            raise HttpError(400, "a member receives no organization key grant")
        org.members[account.id] = body["role"]
        return Response.json(member_record(state, org, account.id), status=201)


def change_role(app, req):
    body = B.read(req.json_object(), (("role", B.TEXT, B.REQUIRED), ("orgKeyGrants", B.OBJECTS)))
    if body["role"] not in ROLES:
        raise HttpError(400, f"role must be one of {', '.join(ROLES)}")
    state = app.state
    with state.lock:
        org = admin_org(state, req.principal, req.params["id"])
        user_id = req.params["userId"]
        if user_id not in org.members:
            raise HttpError(404, f"no member {user_id}")
        grants = read_grants(body.get("orgKeyGrants") or [], "orgKeyGrants")
        if body["role"] == ADMIN and org.members[user_id] != ADMIN:
            org.grants.append(stored_grant(single_admin_grant(state, org, grants, user_id, "orgKeyGrants")))
        elif grants:
            raise HttpError(400, "only a promotion carries an organization key grant")
        org.members[user_id] = body["role"]
        return Response.json(member_record(state, org, user_id))


def remove_member(app, req):
    state = app.state
    with state.lock:
        org = admin_org(state, req.principal, req.params["id"])
        user_id = req.params["userId"]
        if user_id not in org.members:
            raise HttpError(404, f"no member {user_id}")
        if user_id == org.owner_id:
            raise HttpError(409, "the owner cannot be removed")
        del org.members[user_id]
        return Response.empty()


# -- the key rotation ---------------------------------------------------------------------------

def rotate_key(app, req):
    body = B.read(req.json_object(), (("newKeyEpoch", B.I32, B.REQUIRED), ("newGrants", B.OBJECTS, B.REQUIRED),
                                      ("reSealedName", B.BASE64), ("reSealedLabels", B.OBJECTS)))
    grants = read_grants(body["newGrants"], "newGrants")
    labels = B.read_items(body.get("reSealedLabels") or [], (("id", B.ID, B.REQUIRED),
                                                             ("encryptedContent", B.BASE64, B.REQUIRED)),
                          "reSealedLabels")
    state = app.state
    with state.lock:
        org = admin_org(state, req.principal, req.params["id"])
        epoch = body["newKeyEpoch"]
        if epoch != org.current_epoch + 1 or epoch > MAX_EPOCH:
            raise HttpError(409, f"newKeyEpoch must be the next epoch {org.current_epoch + 1}")
        if any(g["keyEpoch"] != epoch for g in grants):
            raise HttpError(400, "every new grant must be at the new epoch")
        seals = [g for g in grants if g["kind"] == "AdminSeal"]
        wraps = [g for g in grants if g["kind"] == "RecoveryWrap"]
        if len(wraps) != 1 or grants[-1]["kind"] != "RecoveryWrap" or len(seals) + 1 != len(grants):
            raise HttpError(400, "newGrants must be the AdminSeals followed by one RecoveryWrap")
        admins = {u for u, role in org.members.items() if role == ADMIN}
        if sorted(g.get("granteeUserId") for g in seals) != sorted(admins):
            raise HttpError(409, "newGrants must hold one AdminSeal for every admin")
        keys = {open_admin_seal(state, g, f"newGrants[{i}]") for i, g in enumerate(seals)}
        if len(keys) != 1:
            raise HttpError(400, "the AdminSeals do not hold one and the same key")
        key = keys.pop()
        org.private_keys[epoch] = key
        state.vault.add_key(content_key_id(org.id), epoch, content_key(key))
        if body.get("reSealedName") is not None:
            check_name(state, req, org, body["reSealedName"], epoch)
            org.encrypted_name = body["reSealedName"]
        for item in labels:
            label = state.org_labels.get(item["id"])
            if label is None or label.org_id != org.id:
                raise HttpError(404, f"no label {item['id']} in this organization")
            label.epoch, label.sealed = epoch, item["encryptedContent"]
        org.grants.extend(stored_grant(g) for g in grants)
        org.rotating = True
        return Response.empty()


def finalize_rotation(app, req):
    body = req.json_object()
    if body:
        raise HttpError(400, "the finalize request carries an empty object")
    with app.state.lock:
        org = admin_org(app.state, req.principal, req.params["id"])
        org.grants = [g for g in org.grants if g["keyEpoch"] == org.current_epoch]
        org.rotating = False
        return Response.empty()


# -- the organization's doors to its projects -----------------------------------------------------

def put_resource_keys(app, req):
    """Project keys sealed to the organization's current key, by project key epoch; an epoch
    the project has not reached yet is kept as the staged door of its next advance."""
    body = B.read(req.json_object(), (("items", B.OBJECTS, B.REQUIRED),))
    items = B.read_items(body["items"], (("keyEpoch", B.I32, B.REQUIRED), ("sealedRk", B.BASE64, B.REQUIRED)),
                         "items")
    state = app.state
    with state.lock:
        project = state.projects.get(req.params["id"])
        org = state.orgs.get(project.org_id) if project is not None and project.org_id else None
        if org is None:
            raise HttpError(404, f"no organization project {req.params['id']}")
        if not org.is_admin(req.principal.account.id):
            raise HttpError(403, "only an admin of the organization may do this")
        known = state.vault.keyring(project.id)
        doors = org.doors.setdefault(project.id, {})
        for i, item in enumerate(items):
            try:
                key = crypto.open_box(item["sealedRk"], org.private_keys[org.current_epoch])
            except crypto.OpenFailed:
                raise HttpError(400, f"items[{i}] is not sealed to the current organization key") from None
            epoch = item["keyEpoch"]
            if epoch in known and known[epoch] != key:
                raise HttpError(400, f"items[{i}] does not hold the project key of epoch {epoch}")
            if epoch not in known:
                if known and epoch != max(known) + 1:
                    raise HttpError(409, f"items[{i}]: epoch {epoch} is neither held nor the next one")
                org.staged[project.id] = (epoch, key)
            doors[epoch] = item["sealedRk"]
        return Response.empty()


# -- the key-epoch advance of an organization project ---------------------------------------------

ADVANCE = (("resourceKind", B.TEXT, B.REQUIRED), ("ownerWrappedRkDek", B.BASE64, B.REQUIRED),
           ("keyEpoch", B.I32, B.REQUIRED), ("remainingMembers", B.OBJECTS, B.REQUIRED),
           ("seriesBlobs", B.OBJECTS, B.REQUIRED), ("labelProjections", B.OBJECTS, B.REQUIRED),
           ("orgSealedRk", B.BASE64))
REMAINING = (("memberEmail", B.TEXT, B.REQUIRED), ("sealedRk", B.BASE64, B.REQUIRED), ("memberAgentId", B.ID),
             ("memberPublicKeyId", B.ID, B.REQUIRED))
PROJECTION = (("labelId", B.ID, B.REQUIRED), ("keyEpoch", B.I32, B.REQUIRED),
              ("encryptedContent", B.BASE64, B.REQUIRED))


def register_advance(router):
    """Registered ahead of the sharing area's own advance, which an organization project's
    advance does not reach."""
    router.add("POST", "/api/sharing/resources/{id}/advance-epoch", AUTH_ACCOUNT)(advance_epoch)


def next_handler(app, req):
    """The handler registered after this module's for the same request."""
    matching = [r for r in app.router.routes if r.method == req.method and r.match(req.path) is not None]
    if len(matching) < 2:
        raise HttpError(404, f"no shared resource {req.params['id']}")
    return matching[1].handler


def advance_epoch(app, req):
    """An organization project at its next key epoch: the owner's copy, every member who keeps
    access, the label projections carried over and the organization's staged door."""
    state = app.state
    with state.lock:
        project = state.projects.get(req.params["id"])
        org = state.orgs.get(project.org_id) if project is not None and project.org_id else None
    if org is None:
        return next_handler(app, req)(app, req)
    values = B.read(req.json_object(), ADVANCE)
    with state.lock:
        owner = req.principal.account
        if project.owner_id != owner.id:
            raise HttpError(403, "only the project's owner advances its key")
        if values["resourceKind"] != "project" or values["seriesBlobs"]:
            raise HttpError(400, "an organization project advances as resourceKind project, without series blobs")
        from .keystate import current_epoch
        current = current_epoch(state, project.id)
        epoch = values["keyEpoch"]
        if epoch != current + 1 or epoch > MAX_EPOCH:
            raise HttpError(409, f"keyEpoch must be the next epoch {current + 1}")
        staged = org.staged.get(project.id)
        if staged is None or staged[0] != epoch or values.get("orgSealedRk") != org.doors[project.id].get(epoch):
            raise HttpError(409, "orgSealedRk must be the door staged for the new epoch")
        resource = state.resources[project.id]
        live = [g for g in state.grants.values() if g.resource_id == project.id and g.live and g.member_email]
        members = B.read_items(values["remainingMembers"], REMAINING, "remainingMembers")
        vault = state.vault
        key = vault.learn_owner_wrap(req, "ownerWrappedRkDek", values["ownerWrappedRkDek"], owner, project.id, epoch)
        if key != staged[1]:
            raise HttpError(400, "the owner's copy does not hold the key of the staged door")
        resource.owner_wraps[epoch] = values["ownerWrappedRkDek"]
        # An address held by two grants (one under an id no account has: a hostile listing) names
        # the account that holds it.
        kept = {g.member_email.lower(): g for g in live if state.account_by_id(g.member_id) is None}
        kept.update({g.member_email.lower(): g for g in live if state.account_by_id(g.member_id) is not None})
        for i, member in enumerate(members):
            grant = kept.get(member["memberEmail"].lower())
            if grant is None:
                raise HttpError(409, f"remainingMembers[{i}] holds no live grant on the project")
            account = state.account_by_id(grant.member_id)
            if account is None or member["memberPublicKeyId"] != account.public_key["id"]:
                raise HttpError(409, f"remainingMembers[{i}] is not sealed to the member's current key")
            vault.learn_sealed_key(req, f"remainingMembers[{i}].sealedRk", member["sealedRk"], grant.member_id,
                                   project.id, epoch)
            resource.member_keys.setdefault(grant.member_id, {})[epoch] = member["sealedRk"]
        projections = B.read_items(values["labelProjections"], PROJECTION, "labelProjections")
        current_labels = sorted(label for (pid, label, e) in state.projections if pid == project.id and e == current)
        if sorted(p["labelId"] for p in projections) != current_labels or any(p["keyEpoch"] != epoch
                                                                              for p in projections):
            raise HttpError(409, "labelProjections must carry every current projection to the new epoch")
        for i, projection in enumerate(projections):
            binding = f"orglabelprojection:{org.id}:{project.id}:{projection['labelId']}"
            vault.open_content(req, f"labelProjections[{i}].encryptedContent", projection["encryptedContent"],
                               binding, None, expect={"key": "resource", "resourceId": project.id, "epoch": epoch})
            state.projections[(project.id, projection["labelId"], epoch)] = projection["encryptedContent"]
        del org.staged[project.id]
        return Response.empty()
