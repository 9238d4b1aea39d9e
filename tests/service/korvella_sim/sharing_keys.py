"""The doors to shared keys: grants and their sealed copies, the owner's wrapped keys by
epoch, the keys sealed to members, child-key wraps, the batched read materials, and the
sealed blobs of recurring series."""
from . import bodies as B
from .access import Viewer
from .entities import PROJECT, RESOURCE_KINDS
from .keystate import blob_header, resource_epochs
from .vault import resource_key
from .wire import AUTH_ANY, HttpError, Response

MAX_READ_MATERIALS = 1000
WRAP = (("childResourceId", B.ID, B.REQUIRED), ("wrappedChildKey", B.BASE64, B.REQUIRED),
        ("parentKeyEpoch", B.I32, B.REQUIRED), ("childKeyEpoch", B.I32, B.REQUIRED))
SERIES_BLOB = (("keyEpoch", B.I32, B.REQUIRED), ("resourceId", B.ID, B.REQUIRED),
               ("encryptedContent", B.BASE64, B.REQUIRED))
READ_MATERIALS = (("resourceIds", B.IDS, B.REQUIRED), ("wrapParentResourceIds", B.IDS, B.REQUIRED))


def register(router):
    add = lambda method, path, handler: router.add(method, path, AUTH_ANY)(handler)  # noqa: E731
    add("GET", "/api/sharing/grants", list_grants)
    add("GET", "/api/sharing/grants/{id}/sealed", sealed_grant)
    add("GET", "/api/sharing/resource-keys/{id}", owner_key)
    add("GET", "/api/sharing/resource-keys/{id}/epochs", owner_epochs)
    add("GET", "/api/sharing/resources/{id}/epoch-keys", member_keys)
    add("GET", "/api/sharing/resources/{id}/wraps", list_wraps)
    add("PUT", "/api/sharing/resources/{id}/wraps", put_wraps)
    add("POST", "/api/sharing/resources/read-materials", read_materials)
    add("GET", "/api/sharing/series/{id}/blobs", list_series_blobs)
    add("PUT", "/api/sharing/series/{id}/blobs", put_series_blob)


def principal_ids(principal) -> set:
    """The member ids a principal holds keys under: its account, and itself for an agent."""
    ids = {principal.account.id}
    if principal.is_agent:
        ids.add(principal.agent.id)
    return ids


# -- grants ---------------------------------------------------------------------------------------

def grant_record(state, grant, direction) -> dict:
    owner = state.account_by_id(grant.owner_id)
    return {"id": grant.id, "resourceId": grant.resource_id, "resourceKind": grant.kind, "status": grant.status,
            "direction": direction, "canWrite": grant.can_write, "canComment": grant.can_comment,
            "keyEpoch": grant.key_epoch, "ownerUserId": grant.owner_id, "memberUserId": grant.member_id,
            "memberEmail": grant.member_email, "memberType": grant.member_type,
            "statusVersion": grant.status_version, "ownerDisplayName": owner.display_name if owner else None,
            "createdAt": grant.created_at, "acceptedAt": grant.accepted_at}


def list_grants(app, req):
    ids = principal_ids(req.principal)
    with app.state.lock:
        shown = []
        for grant in app.state.grants.values():
            if grant.owner_id == req.principal.account.id and not req.principal.is_agent:
                shown.append(grant_record(app.state, grant, "outgoing"))
            elif grant.member_id in ids:
                shown.append(grant_record(app.state, grant, "incoming"))
        return Response.json({"grants": shown})


def sealed_grant(app, req):
    with app.state.lock:
        grant = app.state.grants.get(req.params["id"])
        if grant is None or grant.member_id not in principal_ids(req.principal) or grant.sealed_rk is None:
            raise HttpError(404, "no sealed grant for this account")
        owner = app.state.account_by_id(grant.owner_id)
        if owner is None or owner.public_key is None:
            raise HttpError(404, "the grant's owner has no published sharing key")
        return Response.json({"sealedRk": grant.sealed_rk, "sealedRole": grant.sealed_role,
                              "keyEpoch": grant.key_epoch,
                              "ownerEd25519PublicKey": owner.public_key["ed25519PublicKey"]})


# -- owner and member doors -----------------------------------------------------------------------

def resource_of_kind(app, req):
    kind = req.query_param("kind")
    if kind not in RESOURCE_KINDS:
        raise HttpError(400, f"kind must be {' or '.join(RESOURCE_KINDS)}")
    resource = app.state.resources.get(req.params["id"])
    if resource is None or resource.kind != kind:
        raise HttpError(404, f"no {kind} resource {req.params['id']}")
    return resource


def owned(app, req):
    resource = resource_of_kind(app, req)
    if resource.owner_id != req.principal.account.id or not resource.owner_wraps:
        raise HttpError(404, "this account holds no owner key of the resource")
    return resource


def owner_key(app, req):
    with app.state.lock:
        resource = owned(app, req)
        epoch = max(resource.owner_wraps)
        return Response.json({"wrappedRkDek": resource.owner_wraps[epoch], "keyEpoch": epoch})


def epoch_list(wraps) -> list:
    return [{"keyEpoch": e, "wrappedRkDek": wraps[e]} for e in sorted(wraps)]


def owner_epochs(app, req):
    with app.state.lock:
        return Response.json({"epochs": epoch_list(owned(app, req).owner_wraps)})


def sealed_keys(resource, principal) -> dict:
    keys = {}
    for member_id in principal_ids(principal):
        keys.update(resource.member_keys.get(member_id, {}))
    return keys


def member_keys(app, req):
    with app.state.lock:
        resource = resource_of_kind(app, req)
        keys = sealed_keys(resource, req.principal)
        if not keys:
            raise HttpError(404, "no key of the resource is sealed to this account")
        return Response.json({"keys": [{"keyEpoch": e, "sealedRk": keys[e]} for e in sorted(keys)],
                              "currentEpoch": resource.current_epoch})


# -- wraps ----------------------------------------------------------------------------------------

def visible_resource(state, viewer, resource_id) -> bool:
    project = state.projects.get(resource_id)
    if project is not None:
        return viewer.sees_project(project)
    return any(t.resource_id == resource_id and viewer.sees(t) for t in state.tasks.values())


def wraps_for(state, resource_id) -> list:
    """The wraps under a project's key, or, for a task, the wraps of its key under its parents."""
    under = state.resources[resource_id].child_wraps if resource_id in state.resources else []
    of = [w for r in state.resources.values() for w in r.wraps_of(resource_id)]
    return [dict(w) for w in under + of]


def list_wraps(app, req):
    state = app.state
    with state.lock:
        resource_id = req.params["id"]
        if not resource_epochs(state, resource_id) or not visible_resource(state, Viewer(state, req.principal),
                                                                           resource_id):
            raise HttpError(404, f"no resource {resource_id}")
        return Response.json({"wraps": wraps_for(state, resource_id)})


def put_wraps(app, req):
    items = B.read_items(B.read(req.json_body(), (("items", B.OBJECTS, B.REQUIRED),))["items"], WRAP, "items")
    state = app.state
    with state.lock:
        parent = state.resources.get(req.params["id"])
        if parent is None or parent.kind != PROJECT or parent.owner_id != req.principal.account.id:
            raise HttpError(404, "no project resource of this account")
        for i, item in enumerate(items):
            store_wrap(state, req, parent, item, f"items[{i}]")
        return Response.empty()


def wrap_place(wrap) -> tuple:
    """(child, parent epoch, child epoch) of a wrap; an older wrap naming no child epoch stands at
    its parent's."""
    return wrap["childResourceId"], wrap["parentKeyEpoch"], wrap.get("childKeyEpoch", wrap["parentKeyEpoch"])


def store_wrap(state, req, parent, item, field):
    """A child key under the parent's key: the parent epoch must be one the parent has. It
    replaces the wrap of the same child epoch under that parent epoch only: a child whose key
    advanced keeps its earlier epochs' wraps beside the new one, so what was sealed under
    them still opens through the parent."""
    if item["parentKeyEpoch"] not in resource_epochs(state, parent.id):
        raise HttpError(409, f"{field}: resource {parent.id} has no key epoch {item['parentKeyEpoch']}")
    state.vault.learn_child_wrap(req, f"{field}.wrappedChildKey", item["wrappedChildKey"], item["childResourceId"],
                                 parent.id, item["parentKeyEpoch"], item["childKeyEpoch"])
    parent.child_wraps = [w for w in parent.child_wraps if wrap_place(w) != wrap_place(item)]
    parent.child_wraps.append(dict(item))


# -- read materials -------------------------------------------------------------------------------

def read_materials(app, req):
    values = B.read(req.json_body(), READ_MATERIALS)
    if len(values["resourceIds"]) + len(values["wrapParentResourceIds"]) > MAX_READ_MATERIALS:
        raise HttpError(400, f"at most {MAX_READ_MATERIALS} ids in one request")
    state = app.state
    with state.lock:
        viewer = Viewer(state, req.principal)
        answer = {"ownerKeyrings": [], "memberKeyrings": [], "legacyGrants": [], "wrapsByParent": []}
        for resource_id in dict.fromkeys(values["resourceIds"]):
            resource = state.resources.get(resource_id)
            if resource is None:
                continue
            if resource.owner_id == req.principal.account.id and resource.owner_wraps:
                answer["ownerKeyrings"].append({"resourceId": resource.id, "resourceKind": resource.kind,
                                                "epochs": epoch_list(resource.owner_wraps)})
            keys = sealed_keys(resource, req.principal)
            if keys:
                answer["memberKeyrings"].append({"resourceId": resource.id, "resourceKind": resource.kind,
                                                 "keys": [{"keyEpoch": e, "sealedRk": keys[e]} for e in sorted(keys)]})
        for parent_id in dict.fromkeys(values["wrapParentResourceIds"]):
            parent = state.resources.get(parent_id)
            if parent is not None and parent.kind == PROJECT and visible_resource(state, viewer, parent_id):
                answer["wrapsByParent"].append({"parentResourceKind": PROJECT, "parentResourceId": parent_id,
                                                "wraps": [dict(w) for w in parent.child_wraps]})
        return Response.json(answer)


# -- series blobs ---------------------------------------------------------------------------------

def series_tasks(state, viewer, series_id) -> list:
    return [t for t in state.tasks.values() if t.get("recurrenceSeriesId") == series_id and viewer.sees(t)]


def list_series_blobs(app, req):
    state = app.state
    with state.lock:
        series_id = req.params["id"]
        if not series_tasks(state, Viewer(state, req.principal), series_id):
            raise HttpError(404, f"no series {series_id}")
        return Response.json({"blobs": [dict(b) for b in state.series_blobs.get(series_id, [])]})


def put_series_blob(app, req):
    values = B.read(req.json_body(), SERIES_BLOB)
    state = app.state
    with state.lock:
        series_id = req.params["id"]
        tasks = series_tasks(state, Viewer(state, req.principal), series_id)
        if not tasks:
            raise HttpError(404, f"no series {series_id}")
        if values["resourceId"] not in {t.resource_id for t in tasks}:
            raise HttpError(409, f"the series is not on resource {values['resourceId']}")
        store_series_blob(state, req, series_id, values, "encryptedContent")
        return Response.empty()


def store_series_blob(state, req, series_id, blob, field):
    """A series' content under one epoch of its resource's key, replacing the blob of that
    resource and epoch."""
    resource_id, epoch = blob["resourceId"], blob["keyEpoch"]
    if epoch not in resource_epochs(state, resource_id):
        raise HttpError(409, f"resource {resource_id} has no key epoch {epoch}")
    if blob_header(blob["encryptedContent"]) != (3, epoch):
        raise HttpError(400, f"{field} must be sealed under the resource key at epoch {epoch} (scheme 3)")
    state.vault.open_content(req, field, blob["encryptedContent"], f"series:{series_id}", req.principal.account,
                             resource_key(resource_id, epoch))
    kept = [b for b in state.series_blobs.get(series_id, [])
            if (b["resourceId"], b["keyEpoch"]) != (resource_id, epoch)]
    state.series_blobs[series_id] = kept + [{"keyEpoch": epoch, "resourceId": resource_id,
                                             "encryptedContent": blob["encryptedContent"]}]
