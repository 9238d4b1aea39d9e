"""Control endpoints that put content in place and show what the service holds: tasks
(with comments and attachments), projects (private or shared, with members and key
epochs), key rotations and labels. Content is sealed here the way a client would seal it."""
import base64
import binascii

from . import crypto, seed, sync_feed
from .control import PREFIX, account_for, control_body
from .entities import StoredTask
from .keystate import resource_epochs
from .projects import project_record
from .records import TASK_KEYS, task_fields
from .sharing_keys import wrap_place
from .task_records import DERIVED, Children, comment_record, task_record
from .task_rules import number_task
from .wire import HttpError, Response, require_int, require_string

# Members of a seeded task that are not members of the task record.
TASK_OPTIONS = {"content", "keyMode", "labelIds", "comments", "attachments", "sortOrder"}


def register(router):
    route = lambda method, path: router.add(method, PREFIX + path)  # noqa: E731
    route("POST", "/tasks")(create_tasks)
    route("GET", "/tasks/{id}")(show_task)
    route("POST", "/projects")(create_project)
    route("GET", "/projects/{id}")(show_project)
    route("POST", "/projects/{id}/rotate-key")(rotate_project_key)
    route("POST", "/tasks/{id}/rotate-key")(rotate_task_key)
    route("POST", "/tasks/{id}/doorless-revocation")(revoke_without_door)
    route("POST", "/labels")(create_labels)
    route("POST", "/grants")(create_grants)


def create_tasks(app, req):
    """Adds tasks to an account: given ones (`tasks`), `count` generated ones, or both.

    A task may carry `content` ({"title", "details"}), sealed here under the key its place
    requires (the account key, or in a shared project the key its `keyMode` gives it), and
    `comments`, `attachments`, `labelIds` and `sortOrder`; with `raw` the objects are
    stored exactly as given.
    """
    body = control_body(req)
    account = account_for(app, body)
    given = body.get("tasks", [])
    count = require_int(body, "count", 0, 100000, 0)
    if not isinstance(given, list) or not all(isinstance(t, dict) for t in given):
        raise HttpError(400, "tasks must be a list of objects")
    raw = bool(body.get("raw", False))
    state = app.state
    with state.lock:
        made = [seed_task(state, account, dict(t), raw) for t in given]
        made += [seed_task(state, account, {}, False) for _ in range(count)]
        children = Children(state)
        return Response.json({"tasks": [task_record(state, t, children) for t in made]}, status=201)


def seed_task(state, account, fields: dict, raw: bool) -> StoredTask:
    if raw:
        if not isinstance(fields.get("id"), str):
            raise HttpError(400, "a raw task needs a string id")
        task = StoredTask(fields, account.id, raw=True)
        state.tasks[task.id] = task
        return task
    options = {k: fields.pop(k) for k in list(fields) if k in TASK_OPTIONS}
    unknown = set(fields) - TASK_KEYS
    if unknown:
        raise HttpError(400, f"unknown task fields: {', '.join(sorted(unknown))} (use raw for odd records)")
    task = StoredTask(task_fields(fields, account.inbox_project_id), account.id)
    task.explicit = set(fields) & set(DERIVED)
    project = state.projects.get(task.project_id)
    mode = options.get("keyMode")
    parent = state.tasks.get(task.parent_id) if task.parent_id else None
    if parent is not None and parent.resource_id is not None and mode is None and "resourceId" not in fields:
        seed.set_resource(task, parent.resource_id)  # a subtask joins its shared parent's key
    elif project is not None and project.shared and "resourceId" not in fields:
        seed.place_task_key(state, account, task, project, mode or "leaf")
    elif mode == "own":
        seed.place_own_key(state, account, task)
    elif mode is not None:
        raise HttpError(400, "keyMode of a task outside a shared project can only be own")
    if project is not None and "taskKeyNumber" not in fields:
        number_task(project, task)
    if task.id in state.tasks:
        raise HttpError(409, f"task {task.id} exists")
    state.tasks[task.id] = task
    if options.get("content") is not None:
        content = options["content"]
        require_string(content, "title")
        seed.seal_task_content(state, task, content)
    sync_feed.record_task(state, task, "Created")
    task.label_ids = list(options.get("labelIds", []))
    task.sort_order = options.get("sortOrder", 0)
    for comment in options.get("comments", []):
        author = state.find_account(comment.get("email", account.email))
        if author is None:
            raise HttpError(404, f"no account {comment.get('email')}")
        seed.seed_comment(state, task, author, require_string(comment, "body"))
    for attachment in options.get("attachments", []):
        seed.seed_attachment(state, task, require_string(attachment, "fileName"), attachment_data(attachment),
                             attachment.get("contentType"), sealed_by(state, attachment))
    return task


def sealed_by(state, attachment):
    """The account whose data key seals an attachment given `sealedUnder` (an email) instead of
    the key its place requires: the owner's own key on a shared task, as an older build left a
    file behind, or someone else's, whose file the owner cannot open."""
    email = attachment.get("sealedUnder")
    if email is None:
        return None
    account = state.find_account(email)
    if account is None:
        raise HttpError(404, f"no account {email}")
    return account


def attachment_data(given) -> bytes:
    if "dataBase64" in given:
        try:
            return base64.b64decode(given["dataBase64"], validate=True)
        except (binascii.Error, TypeError):
            raise HttpError(400, "dataBase64 is not base64") from None
    return require_string(given, "data").encode("utf-8")


def task_binding(task) -> str:
    series = task.get("recurrenceSeriesId")
    return f"series:{series}" if series else f"task:{task.id}"


def sealed_under(state, blob, binding):
    return None if blob is None else state.vault.sealed_under(blob, binding)


def show_task(app, req):
    """A task as the service holds it: its record, its comments with the members they
    mentioned, its attachments' stored bytes, labels and place in its parent's order."""
    state = app.state
    with state.lock:
        task = state.tasks.get(req.params["id"])
        if task is None:
            raise HttpError(404, f"no task {req.params['id']}")
        return Response.json({
            "record": task_record(state, task, Children(state)),
            "ownerId": task.owner_id,
            "sortOrder": task.sort_order,
            "labelIds": list(task.label_ids),
            "sealedUnder": sealed_under(state, task.get("encryptedContent"), task_binding(task)),
            "comments": [dict(comment_record(c), resourceId=c.resource_id, mentionedMemberIds=task.mentions.get(c.id),
                              sealedUnder=sealed_under(state, c.sealed, f"comment:{c.id}"))
                         for c in task.comments],
            "attachments": [{"id": a.id, "encryptedContent": a.sealed_name, "contentType": a.content_type,
                             "sizeBytes": a.size,
                             "bytesBase64": None if a.sealed_bytes is None else crypto.b64(a.sealed_bytes),
                             "nameSealedUnder": sealed_under(state, a.sealed_name, f"attachment:{a.id}"),
                             "bytesSealedUnder": sealed_under(state, a.sealed_bytes, f"attachmentbytes:{a.id}")}
                            for a in task.attachments],
        })


def create_project(app, req):
    """A project of `email`: `name`, optional `id`, `shared` (a key of its own, `epochs`
    epochs of it), `orgId`, `members` ([{email or agent, role, status}]), `sections`,
    `workflowStates` and `taskKeyPrefix`; answers the project as `show` does."""
    body = control_body(req)
    account = account_for(app, body)
    with app.state.lock:
        project = seed.seed_project(app.state, account, body)
        return Response.json(project_view(app.state, project), status=201)


def project_view(state, project) -> dict:
    view = {"record": project_record(project), "ownerId": project.owner_id}
    if project.resource_id is not None:
        view["keys"] = {str(e): crypto.b64(k) for e, k in sorted(state.vault.keyring(project.id).items())}
        view["epochs"] = sorted(resource_epochs(state, project.id))
        view["grants"] = [{"id": g.id, "memberId": g.member_id, "memberType": g.member_type,
                           "status": g.status, "keyEpoch": g.key_epoch}
                          for g in state.grants.values() if g.resource_id == project.id]
    return view


def find_project(state, project_id):
    project = state.projects.get(project_id)
    if project is None:
        raise HttpError(404, f"no project {project_id}")
    return project


def show_project(app, req):
    with app.state.lock:
        return Response.json(project_view(app.state, find_project(app.state, req.params["id"])))


def rotate_project_key(app, req):
    """Advances a shared project's key to the next epoch, as another device's rotation
    would: a fresh key, wrapped for the owner and sealed to every live member."""
    with app.state.lock:
        project = find_project(app.state, req.params["id"])
        resource = app.state.resources.get(project.id)
        if resource is None:
            raise HttpError(400, f"project {project.id} is not shared")
        seed.rotate_resource_key(app.state, resource)
        return Response.json(project_view(app.state, project))


def rotate_task_key(app, req):
    """Advances the key of a task that has one of its own to the next epoch, as another device's
    revocation of one of its members would: a fresh key, wrapped for the owner, sealed to every
    live member, and wrapped under the current key of each project whose key wrapped the one
    before, so that the project's members keep their door to it."""
    state = app.state
    with state.lock:
        task = state.tasks.get(req.params["id"])
        resource = state.resources.get(task.id) if task is not None and task.resource_id == task.id else None
        if resource is None:
            raise HttpError(400, f"task {req.params['id']} has no key of its own")
        current = resource.current_epoch
        parents = [p for p in state.resources.values()
                   if any(w.get("childKeyEpoch", w["parentKeyEpoch"]) == current for w in p.wraps_of(task.id))]
        epoch = seed.rotate_resource_key(state, resource)
        key = state.vault.keyring(task.id)[epoch]
        for parent in parents:
            parent_epoch = parent.current_epoch
            aad = crypto.wrap_v2_aad(task.id, parent.id, parent_epoch, epoch)
            wrap = seed.child_wrap(
                task.id, crypto.wrap_key_bound(key, state.vault.keyring(parent.id)[parent_epoch], aad), parent_epoch,
                epoch)
            # The wraps of the task's earlier epochs stay, as a stored wrap keeps them.
            parent.child_wraps = [w for w in parent.child_wraps if wrap_place(w) != wrap_place(wrap)]
            parent.child_wraps.append(wrap)
        return Response.json({"taskId": task.id, "keyEpoch": epoch})


def revoke_without_door(app, req):
    """Revokes one direct grant of a task with a key of its own (`grantId`) as a client that kept
    no project's door did: the grant deleted, then the task's key advanced to the next epoch,
    wrapped for the owner and sealed to every live member, and wrapped under no project's key,
    so that whoever reached the task through its project no longer opens its newest key."""
    body = control_body(req)
    state = app.state
    with state.lock:
        task = state.tasks.get(req.params["id"])
        resource = state.resources.get(task.id) if task is not None and task.resource_id == task.id else None
        grant = state.grants.get(require_string(body, "grantId"))
        if resource is None or grant is None or grant.resource_id != task.id or grant.kind != "task":
            raise HttpError(400, f"grant {body['grantId']} is no direct grant of a task with a key of its own")
        del state.grants[grant.id]
        epoch = seed.rotate_resource_key(state, resource)
        return Response.json({"taskId": task.id, "keyEpoch": epoch})


def create_grants(app, req):
    """Shares a task that has a key of its own with `members` [{email or agent, role,
    status}], as its owner `email` would: every epoch sealed to each member, a signed role."""
    body = control_body(req)
    account = account_for(app, body)
    state = app.state
    with state.lock:
        task = state.tasks.get(require_string(body, "taskId"))
        if task is None or task.owner_id != account.id:
            raise HttpError(404, f"{account.email} owns no task {body['taskId']}")
        if task.resource_id != task.id or not state.vault.keyring(task.id):
            raise HttpError(400, "only a task with a key of its own is shared on its own")
        made = [seed.add_member(state, account, task.id, "task", m) for m in body.get("members", [])]
        return Response.json({"grants": [{"id": g.id, "memberId": g.member_id, "memberType": g.member_type,
                                          "status": g.status, "keyEpoch": g.key_epoch} for g in made]},
                             status=201)


def create_labels(app, req):
    """Labels of `email`: `labels` as [{name, id?, color?, description?, contentState?}], names
    sealed under the account key."""
    body = control_body(req)
    account = account_for(app, body)
    given = body.get("labels", [])
    if not isinstance(given, list) or not all(isinstance(g, dict) for g in given):
        raise HttpError(400, "labels must be a list of objects")
    with app.state.lock:
        for g in given:
            require_string(g, "name")
        made = [seed.seed_label(app.state, account, g) for g in given]
        return Response.json({"labels": [{"id": label.id, "encryptedContent": label.sealed_name}
                                         for label in made]}, status=201)
