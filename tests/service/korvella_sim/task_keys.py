"""Which key a task's content goes under, and re-sealing it: the rekey route, the rekey
itself, and the project-leaf plan and rotation that give a task of a shared project a key
of its own."""
from . import bodies as B
from .access import EDITOR, Viewer, require_role, require_task
from .entities import TASK
from .keystate import current_epoch, ensure_resource, resource_epochs
from .sharing_keys import store_series_blob
from .task_rules import check_sealed_for_task
from .task_writes import content_binding
from .vault import account_key, resource_key
from .wire import AUTH_ANY, HttpError, Response

REKEY = (("encryptedContent", B.BASE64, B.REQUIRED), ("resourceId", B.ID, B.PRESENT),
         ("expectedContentVersion", B.I32, B.REQUIRED), ("expectedKeyEpoch", B.I32, B.REQUIRED))
LEAF_MEMBER_KEY = (("memberUserId", B.ID, B.REQUIRED), ("memberType", B.TEXT, B.REQUIRED),
                   ("sealedRk", B.BASE64, B.REQUIRED), ("memberPublicKeyId", B.ID),
                   ("expectedStatusVersion", B.I32, B.REQUIRED), ("expectedX25519PublicKey", B.TEXT, B.REQUIRED))
SERIES_WRITE = (("recurrenceSeriesId", B.ID, B.REQUIRED), ("resourceId", B.ID, B.REQUIRED),
                ("keyEpoch", B.I32, B.REQUIRED), ("encryptedContent", B.BASE64, B.REQUIRED))
SNAPSHOT = (("contentVersion", B.I32, B.REQUIRED), ("parentTaskId", B.ID), ("resourceId", B.ID))
ROTATE = (("projectId", B.ID, B.REQUIRED), ("ownerWrappedRkDek", B.BASE64), ("wrappedChildKey", B.BASE64, B.REQUIRED),
          ("parentKeyEpoch", B.I32, B.REQUIRED), ("childKeyEpoch", B.I32, B.REQUIRED),
          ("directMemberKeys", B.OBJECTS, B.REQUIRED), ("seriesBlobs", B.OBJECTS, B.REQUIRED),
          ("operationId", B.NEW_ID, B.REQUIRED), ("snapshot", B.OBJECT, B.REQUIRED))
NO_EPOCH = -1


def register(router):
    router.add("GET", "/api/tasks/{id}/rekey-route", AUTH_ANY)(rekey_route)
    router.add("POST", "/api/tasks/{id}/rekey", AUTH_ANY)(rekey)
    router.add("GET", "/api/sharing/tasks/{id}/project-leaf-plan", AUTH_ANY)(leaf_plan)
    router.add("POST", "/api/sharing/tasks/{id}/rotate-project-leaf", AUTH_ANY)(rotate_leaf)


# -- the route ------------------------------------------------------------------------------------

def route(state, task) -> dict:
    def shape(canonical, authority, epoch, authority_epoch, direct=False, private=False, invalid=False):
        return {"canonicalResourceId": canonical, "authorityResourceId": authority, "keyEpoch": epoch,
                "authorityKeyEpoch": authority_epoch, "usesProjectKeyDirectly": direct, "isPrivate": private,
                "invalid": invalid}

    resource_id = task.resource_id
    if resource_id is None:
        return shape(task.id, task.id, 0, 0, private=True)
    epoch = current_epoch(state, resource_id)
    if resource_id == task.project_id:
        if epoch is None:
            return shape(resource_id, resource_id, NO_EPOCH, NO_EPOCH, invalid=True)
        return shape(resource_id, resource_id, epoch, epoch, direct=True)
    if epoch is None:  # a task of a shared project still waiting for its leaf key
        return shape(resource_id, resource_id, NO_EPOCH, NO_EPOCH, invalid=True)
    # Where the task's key is also wrapped under a parent's key, the parent holds authority:
    # a member reaches the task's key through it.
    for parent in state.resources.values():
        parent_epochs = [w["parentKeyEpoch"] for w in parent.wraps_of(resource_id)
                         if w.get("childKeyEpoch", w["parentKeyEpoch"]) == epoch]
        if parent_epochs:
            return shape(resource_id, parent.id, epoch, max(parent_epochs))
    return shape(resource_id, resource_id, epoch, epoch)


def rekey_route(app, req):
    with app.state.lock:
        task = require_task(app.state, Viewer(app.state, req.principal), req.params["id"])
        return Response.json(route(app.state, task))


def rekey(app, req):
    """The task's content under a stated key: refused when the content version or the key
    epoch the client saw is no longer the task's."""
    values = B.read(req.json_body(), REKEY)
    state = app.state
    with state.lock:
        viewer = Viewer(state, req.principal)
        task = require_task(state, viewer, req.params["id"])
        require_role(viewer, task, EDITOR)
        version = task.get("contentVersion") or 0
        if values["expectedContentVersion"] != version:
            raise HttpError(409, f"stale content: the task is at content version {version}, "
                                 f"not {values['expectedContentVersion']}")
        current = route(state, task)
        if task.resource_id is None:
            if values.get("resourceId") is not None or values["expectedKeyEpoch"] != 0:
                raise HttpError(409, "a private task is sealed under the account key: resourceId null, epoch 0")
            expect = account_key(req.principal.account)
        else:
            if values.get("resourceId") != current["canonicalResourceId"]:
                raise HttpError(409, f"the task's content is under resource {current['canonicalResourceId']}, "
                                     f"not {values.get('resourceId')}")
            if current["invalid"]:
                raise HttpError(409, "the task has no key yet; rotate its project leaf first")
            if values["expectedKeyEpoch"] != current["keyEpoch"]:
                raise HttpError(409, f"key epoch {values['expectedKeyEpoch']} is not the current epoch "
                                     f"{current['keyEpoch']} of resource {current['canonicalResourceId']}")
            expect = resource_key(current["canonicalResourceId"], current["keyEpoch"])
        check_sealed_for_task(state, task, values["encryptedContent"], "encryptedContent")
        state.vault.open_content(req, "encryptedContent", values["encryptedContent"], content_binding(task),
                                 req.principal.account, expect)
        task.fields["encryptedContent"] = values["encryptedContent"]
        task.fields["contentVersion"] = version + 1
        return Response.empty()


# -- the project leaf -----------------------------------------------------------------------------

def leaf_task(state, viewer, task_or_resource_id):
    """The task a leaf request names, by its id or by its resource id."""
    task = state.tasks.get(task_or_resource_id)
    if task is None:
        task = next((t for t in state.tasks.values() if t.resource_id == task_or_resource_id and t.id == t.resource_id),
                    None)
    if task is None or not viewer.sees(task):
        raise HttpError(404, f"task {task_or_resource_id} not found")
    project = state.projects.get(task.project_id)
    if project is None or project.resource_id is None:
        raise HttpError(409, f"task {task.id} is not in a shared personal project")
    return task, project


def materialized(state, task) -> bool:
    return task.resource_id == task.id and bool(resource_epochs(state, task.id))


def direct_members(state, task) -> list:
    return [g for g in state.grants.values() if g.kind == "task" and g.resource_id == task.id and g.live]


def member_public_key(state, grant):
    """(X25519 public key text, published key id) the member's copy is sealed to now."""
    if grant.member_type == "agent":
        agent = state.agents.get(grant.member_id)
        return agent.record["x25519PublicKey"], None
    account = state.account_by_id(grant.member_id)
    return account.public_key["x25519PublicKey"], account.public_key["id"]


def snapshot(task) -> dict:
    shot = {"contentVersion": task.get("contentVersion") or 0}
    for key in ("parentTaskId", "resourceId"):
        if task.get(key) is not None:
            shot[key] = task.get(key)
    return shot


def plan(state, req, task, project) -> dict:
    parent_epoch = current_epoch(state, project.id)
    child_epoch = current_epoch(state, task.id) if task.resource_id == task.id else None
    series = task.get("recurrenceSeriesId")
    members = []
    for grant in direct_members(state, task):
        public, public_id = member_public_key(state, grant)
        member = {"memberUserId": grant.member_id, "isAgent": grant.member_type == "agent",
                  "canWrite": grant.can_write, "canComment": grant.can_comment,
                  "statusVersion": grant.status_version, "memberPublicKeyId": public_id, "x25519PublicKey": public}
        members.append({k: v for k, v in member.items() if v is not None or k != "memberPublicKeyId"})
    return {
        "taskId": task.id, "projectId": project.id, "ownerUserId": task.owner_id,
        "isOwner": task.owner_id == req.principal.account.id, "parentKeyEpoch": parent_epoch,
        "currentChildKeyEpoch": child_epoch,
        "proposedChildKeyEpoch": parent_epoch if child_epoch is None else child_epoch + 1,
        "isMaterialized": materialized(state, task), "snapshot": snapshot(task),
        "recurrenceSeriesIds": [series] if series and any(
            b["resourceId"] == task.resource_id for b in state.series_blobs.get(series, [])) else [],
        "directMembers": members,
    }


def leaf_plan(app, req):
    state = app.state
    with state.lock:
        task, project = leaf_task(state, Viewer(state, req.principal), req.params["id"])
        return Response.json(plan(state, req, task, project))


def rotate_leaf(app, req):
    values = B.read(req.json_body(), ROTATE)
    state = app.state
    with state.lock:
        viewer = Viewer(state, req.principal)
        task, project = leaf_task(state, viewer, req.params["id"])
        require_role(viewer, task, EDITOR)
        if values["operationId"] in state.operations:
            raise HttpError(409, f"operation {values['operationId']} was already applied")
        wanted = plan(state, req, task, project)
        check_rotation(values, wanted)
        members = check_leaf_members(state, task, values["directMemberKeys"])
        series = B.read_items(values["seriesBlobs"], SERIES_WRITE, "seriesBlobs")
        if sorted(s["recurrenceSeriesId"] for s in series) != sorted(wanted["recurrenceSeriesIds"]):
            raise HttpError(400, "seriesBlobs must carry exactly the plan's recurring series")
        epoch = values["childKeyEpoch"]
        for i, blob in enumerate(series):
            if blob["resourceId"] != task.id or blob["keyEpoch"] != epoch:
                raise HttpError(400, f"seriesBlobs[{i}] must be under the new task key at epoch {epoch}")
        apply_rotation(state, req, task, project, values, members, series, epoch)
        state.operations.add(values["operationId"])
        return Response.empty()


def check_rotation(values, wanted):
    if wanted["isMaterialized"]:
        raise HttpError(409, "the task already has a key of its own")
    checks = (("projectId", "projectId"), ("parentKeyEpoch", "parentKeyEpoch"),
              ("childKeyEpoch", "proposedChildKeyEpoch"))
    for given, planned in checks:
        if values[given] != wanted[planned]:
            raise HttpError(409, f"{given} {values[given]} does not match the current plan ({wanted[planned]})")
    shot = B.read(values["snapshot"], SNAPSHOT, "snapshot")
    if shot != wanted["snapshot"]:
        raise HttpError(409, "the task changed since the plan was made (snapshot differs)")
    if wanted["isOwner"] != ("ownerWrappedRkDek" in values):
        raise HttpError(400, "ownerWrappedRkDek is sent by the task's owner, and only by the owner")


def check_leaf_members(state, task, given) -> list:
    items = B.read_items(given, LEAF_MEMBER_KEY, "directMemberKeys")
    grants = {g.member_id: g for g in direct_members(state, task)}
    if sorted(i["memberUserId"] for i in items) != sorted(grants):
        raise HttpError(400, "directMemberKeys must name every direct member of the task once")
    for item in items:
        grant = grants[item["memberUserId"]]
        public, public_id = member_public_key(state, grant)
        if item["memberType"] != grant.member_type or item.get("memberPublicKeyId") != public_id:
            raise HttpError(400, f"member {grant.member_id} is a {grant.member_type} with key {public_id}")
        if item["expectedStatusVersion"] != grant.status_version or item["expectedX25519PublicKey"] != public:
            raise HttpError(409, f"the grant of member {grant.member_id} changed since the plan")
    return [(grants[i["memberUserId"]], i) for i in items]


def apply_rotation(state, req, task, project, values, members, series, epoch):
    if "ownerWrappedRkDek" in values:
        state.vault.learn_owner_wrap(req, "ownerWrappedRkDek", values["ownerWrappedRkDek"], req.principal.account,
                                     task.id, epoch)
    state.vault.learn_child_wrap(req, "wrappedChildKey", values["wrappedChildKey"], task.id, project.id,
                                 values["parentKeyEpoch"], epoch)
    resource = ensure_resource(state, task.id, TASK, task.owner_id)
    if "ownerWrappedRkDek" in values:
        resource.owner_wraps[epoch] = values["ownerWrappedRkDek"]
    state.resources[project.id].child_wraps.append({
        "childResourceId": task.id, "wrappedChildKey": values["wrappedChildKey"],
        "parentKeyEpoch": values["parentKeyEpoch"], "childKeyEpoch": epoch})
    for grant, item in members:
        state.vault.learn_sealed_key(req, f"directMemberKeys[{grant.member_id}].sealedRk", item["sealedRk"],
                                     grant.member_id, task.id, epoch)
        resource.member_keys.setdefault(grant.member_id, {})[epoch] = item["sealedRk"]
        grant.key_epoch = epoch
    task.fields["resourceId"] = task.id
    task.fields["resourceKind"] = TASK
    for i, blob in enumerate(series):
        store_series_blob(state, req, blob["recurrenceSeriesId"], blob, f"seriesBlobs[{i}].encryptedContent")
