"""Writing tasks: create, the full update, metadata, a move inside one key domain, labels,
subtask order and deletion."""
from . import bodies as B
from . import sync_feed, task_labels
from .access import EDITOR, Viewer, require_role, require_task
from .entities import PROJECT, TASK, StoredTask
from .keystate import canonical, current_epoch, ensure_resource
from .records import task_fields
from .task_records import Children, resource_kind, task_record
from .task_rules import (assignee_name, canonical_frequency, check_assignees, check_place,
                         check_priority, check_scope, check_sealed_for_task, number_task, writable_project)
from .vault import account_key, resource_key
from .wire import AUTH_ANY, HttpError, Response

SHARED_CREATION = (
    ("resourceId", B.ID, B.REQUIRED), ("keyEpoch", B.I32, B.REQUIRED), ("ownerWrappedRkDek", B.BASE64),
    ("parentResourceId", B.ID), ("wrappedChildKey", B.BASE64),
)
METADATA = (
    ("dueAt", B.TEXT), ("durationMinutes", B.I32), ("priority", B.TEXT, B.REQUIRED), ("isBlocked", B.BOOL),
    ("workflowStateId", B.ID), ("assigneeUserId", B.ID), ("assigneeAgentId", B.ID),
)
RECURRENCE = (
    ("recurrenceFrequency", B.TEXT), ("recurrenceInterval", B.I32), ("recurrenceDaysMask", B.I32),
    ("recurrenceEndsOn", B.TEXT), ("recurrenceCount", B.I32),
)
CREATE = (
    ("id", B.NEW_ID, B.REQUIRED), ("encryptedContent", B.BASE64, B.REQUIRED), ("parentTaskId", B.ID),
    ("dueAt", B.TEXT), ("durationMinutes", B.I32), ("projectId", B.ID), ("projectSectionId", B.ID),
    ("workflowStateId", B.ID), ("assigneeUserId", B.ID), ("assigneeAgentId", B.ID), ("labelIds", B.IDS),
    ("labelIntroductions", B.OBJECTS), ("priority", B.TEXT, B.REQUIRED), ("isBlocked", B.BOOL),
) + RECURRENCE + (("recurrenceSeriesId", B.NEW_ID), ("sharedCreation", B.OBJECT))
UPDATE = (
    ("encryptedContent", B.BASE64, B.REQUIRED), ("parentTaskId", B.ID), ("dueAt", B.TEXT),
    ("durationMinutes", B.I32), ("projectId", B.ID), ("projectSectionId", B.ID), ("workflowStateId", B.ID),
    ("assigneeUserId", B.ID), ("assigneeAgentId", B.ID), ("labelIds", B.IDS), ("priority", B.TEXT, B.REQUIRED),
    ("isBlocked", B.BOOL),
) + RECURRENCE + (("recurrenceScope", B.TEXT, B.REQUIRED), ("recurrenceSeriesId", B.ID))
MOVE = (("projectId", B.ID, B.REQUIRED), ("projectSectionId", B.ID), ("workflowStateId", B.ID))
LABELS = (("labelIds", B.IDS, B.REQUIRED), ("introductions", B.OBJECTS, B.REQUIRED))
REORDER = (("orderedSubtaskIds", B.IDS, B.REQUIRED),)
# Members of a create request that become members of the task record as they are.
OWN_MEMBERS = ("id", "encryptedContent", "parentTaskId", "dueAt", "durationMinutes", "projectSectionId",
               "workflowStateId", "assigneeUserId", "assigneeAgentId", "isBlocked", "recurrenceInterval",
               "recurrenceDaysMask", "recurrenceEndsOn", "recurrenceCount", "recurrenceSeriesId")
# Members of the full update that an edit of a series with a wider scope carries to the
# other occurrences (never the due time, the parent or the completion state).
SERIES_MEMBERS = ("encryptedContent", "durationMinutes", "priority", "isBlocked", "workflowStateId",
                  "assigneeUserId", "assigneeAgentId", "assigneeDisplayName")


def register(router):
    router.add("POST", "/api/tasks/", AUTH_ANY)(create_task)
    router.add("PUT", "/api/tasks/{id}", AUTH_ANY)(update_task)
    router.add("POST", "/api/tasks/{id}/metadata", AUTH_ANY)(update_metadata)
    router.add("POST", "/api/tasks/{id}/move", AUTH_ANY)(move_task)
    router.add("PUT", "/api/tasks/{id}/labels", AUTH_ANY)(set_labels)
    router.add("POST", "/api/tasks/{id}/subtasks/reorder", AUTH_ANY)(reorder_subtasks)
    router.add("DELETE", "/api/tasks/{id}", AUTH_ANY)(delete_task)


def answer(state, task, status=200) -> Response:
    return Response.json(task_record(state, task, Children(state)), status=status)


def descendants(state, task_id) -> list:
    """The task's subtree below it, parents before children."""
    children, found, stack = Children(state), [], [task_id]
    while stack:
        for child in children.of(stack.pop()):
            found.append(child)
            stack.append(child.id)
    return found


def crosses_shared_boundary(state, from_project_id, to_project_id) -> bool:
    if from_project_id == to_project_id:
        return False
    projects = [state.projects.get(from_project_id), state.projects.get(to_project_id)]
    return any(p is not None and p.shared for p in projects)


# -- create ---------------------------------------------------------------------------------------

def create_task(app, req):
    values = B.read(req.json_body(), CREATE)
    state = app.state
    with state.lock:
        viewer = Viewer(state, req.principal)
        existing = state.tasks.get(values["id"])
        if existing is not None:
            # A repeat of the very same request (the client repeats once after a transport
            # failure) gets the task it made; any other request with that id is a conflict.
            if getattr(existing, "creation_body", None) == req.body:
                return answer(state, existing, 201)
            raise HttpError(409, f"task {values['id']} exists")
        project = writable_project(state, viewer, values.get("projectId") or req.principal.account.inbox_project_id)
        parent = None
        if "parentTaskId" in values:
            parent = require_task(state, viewer, values["parentTaskId"])
            if parent.project_id != project.id:
                raise HttpError(400, f"parent task {parent.id} is in another project")
        check_place(project, values.get("projectSectionId"), values.get("workflowStateId"))
        check_assignees(state, viewer, project, values)
        task_labels.accept(state, req, project, dedupe(values.get("labelIds", [])),
                           values.get("labelIntroductions", []), "labelIntroductions")
        frequency, series = check_recurrence_ids(values)
        fields = {k: v for k, v in values.items() if k in OWN_MEMBERS}
        fields.update(projectId=project.id, priority=check_priority(values["priority"]),
                      recurrenceFrequency=frequency or "None", assigneeDisplayName=assignee_name(state, values))
        task = StoredTask(task_fields(fields, project.id), req.principal.account.id)
        binding = f"series:{series}" if series else f"task:{task.id}"
        expect = place_new_task(state, req, task, project, parent, values.get("sharedCreation"), series)
        check_sealed_for_task(state, task, values["encryptedContent"], "encryptedContent",
                              None if expect is None else (expect["resourceId"], expect["epoch"]))
        state.vault.open_content(req, "encryptedContent", values["encryptedContent"], binding,
                                 req.principal.account, expect or account_key(req.principal.account))
        task.label_ids = dedupe(values.get("labelIds", []))
        task.sort_order = len(Children(state).of(parent.id)) if parent else 0
        number_task(project, task)
        task.creation_body = req.body
        state.tasks[task.id] = task
        sync_feed.record_task(state, task, "Created")
        return answer(state, task, 201)


def dedupe(ids) -> list:
    return list(dict.fromkeys(ids))


def check_recurrence_ids(values):
    frequency = canonical_frequency(values.get("recurrenceFrequency"))
    series = values.get("recurrenceSeriesId")
    recurring = frequency not in (None, "None")
    if recurring and series is None:
        raise HttpError(400, "a recurring task needs a recurrenceSeriesId")
    if not recurring and series is not None:
        raise HttpError(400, "recurrenceSeriesId is only for a recurring task")
    return frequency, series


def place_new_task(state, req, task, project, parent, creation, series):
    """Checks the key material of a new task against its place; files what it hands over.
    Returns the expected content key (None: the account key)."""
    shared_parent = parent is not None and parent.resource_id is not None
    if not shared_parent and not project.shared:
        if creation is not None:
            raise HttpError(400, "sharedCreation is only for a task under a shared parent or in a shared project")
        return None
    if series is not None:
        raise HttpError(400, "a shared task cannot recur")
    if creation is None:
        raise HttpError(400, "a task under a shared parent or in a shared project needs sharedCreation")
    if parent is not None and not shared_parent:
        raise HttpError(400, f"parent task {parent.id} has no key in the shared project")
    sc = B.read(creation, SHARED_CREATION, "sharedCreation")
    minted = sc["resourceId"] == task.id
    # The key domain the new task joins: its shared parent's, else its project's.
    domain = canonical(state, parent) if shared_parent else (project.id, current_epoch(state, project.id))
    if minted:
        return mint_task_resource(state, req, task, sc, domain)
    if sc["resourceId"] != domain[0]:
        raise HttpError(409, f"sharedCreation.resourceId {sc['resourceId']} is not the current resource "
                             f"{domain[0]} of this place")
    check_current(sc["keyEpoch"], domain)
    for key in ("ownerWrappedRkDek", "parentResourceId", "wrappedChildKey"):
        if key in sc:
            raise HttpError(400, f"sharedCreation.{key} is only for a task with a key of its own")
    task.fields["resourceId"] = sc["resourceId"]
    task.fields["resourceKind"] = resource_kind(task.fields)
    return resource_key(sc["resourceId"], sc["keyEpoch"])


def check_current(epoch, domain):
    resource_id, current = domain
    if current is None:
        raise HttpError(409, f"resource {resource_id} has no key yet")
    if epoch != current:
        raise HttpError(409, f"key epoch {epoch} is not the current epoch {current} of resource {resource_id}")


def mint_task_resource(state, req, task, sc, domain):
    """A new task key: the copy wrapped under the parent's key, which every member of the
    parent can open, and the owner's copy under the account key. A creator that holds no
    account key (an agent without it) leaves the owner's copy out: the account reaches the
    key through the parent's door."""
    for key in ("parentResourceId", "wrappedChildKey"):
        if key not in sc:
            raise HttpError(400, f"a task with a key of its own needs sharedCreation.{key}")
    if sc["parentResourceId"] != domain[0]:
        raise HttpError(409, f"sharedCreation.parentResourceId {sc['parentResourceId']} is not "
                             f"the current resource {domain[0]} of this place")
    check_current(sc["keyEpoch"], domain)
    epoch, account = sc["keyEpoch"], req.principal.account
    if "ownerWrappedRkDek" in sc:
        state.vault.learn_owner_wrap(req, "sharedCreation.ownerWrappedRkDek", sc["ownerWrappedRkDek"], account,
                                     task.id, epoch)
    state.vault.learn_child_wrap(req, "sharedCreation.wrappedChildKey", sc["wrappedChildKey"], task.id,
                                 domain[0], epoch, epoch)
    resource = ensure_resource(state, task.id, TASK, account.id)
    if "ownerWrappedRkDek" in sc:
        resource.owner_wraps[epoch] = sc["ownerWrappedRkDek"]
    parent = ensure_resource(state, domain[0], PROJECT, None)
    parent.child_wraps.append({"childResourceId": task.id, "wrappedChildKey": sc["wrappedChildKey"],
                               "parentKeyEpoch": epoch, "childKeyEpoch": epoch})
    task.fields["resourceId"] = task.id
    task.fields["resourceKind"] = TASK
    return resource_key(task.id, epoch)


# -- the full update ------------------------------------------------------------------------------

def update_task(app, req):
    values = B.read(req.json_body(), UPDATE)
    scope = check_scope(values.get("recurrenceScope"))
    state = app.state
    with state.lock:
        viewer = Viewer(state, req.principal)
        task = require_task(state, viewer, req.params["id"])
        require_role(viewer, task, EDITOR)
        project_id = values.get("projectId", task.project_id)
        if crosses_shared_boundary(state, task.project_id, project_id):
            raise HttpError(409, "a task crosses the boundary of a shared project only with move-with-crypto")
        project = writable_project(state, viewer, project_id)
        parent_id = values.get("parentTaskId")
        if parent_id is not None:
            check_parent(state, viewer, task, parent_id, project.id)
        check_place(project, values.get("projectSectionId"), values.get("workflowStateId"))
        check_assignees(state, viewer, project, values)
        if "labelIds" in values:
            ids = dedupe(values["labelIds"])
            task_labels.accept(state, req, project, ids, needing=[i for i in ids if i not in task.label_ids])
        if values.get("recurrenceSeriesId", task.get("recurrenceSeriesId")) != task.get("recurrenceSeriesId"):
            raise HttpError(400, "recurrenceSeriesId cannot be changed")
        write_content(state, req, task, values["encryptedContent"])
        fields = {k: values.get(k) for k in ("dueAt", "durationMinutes", "projectSectionId", "workflowStateId",
                                             "assigneeUserId", "assigneeAgentId")}
        fields.update(parentTaskId=parent_id, projectId=project.id, priority=check_priority(values["priority"]),
                      isBlocked=values.get("isBlocked", False), assigneeDisplayName=assignee_name(state, values))
        for key, _ in RECURRENCE:
            if key in values:
                fields[key] = canonical_frequency(values[key]) if key == "recurrenceFrequency" else values[key]
        task.fields.update(fields)
        if "labelIds" in values:
            task.label_ids = dedupe(values["labelIds"])
        for follower in descendants(state, task.id):
            follower.fields["projectId"] = project.id
        apply_to_series(state, task, scope)
        sync_feed.record_task(state, task, "Updated")
        return answer(state, task)


def check_parent(state, viewer, task, parent_id, project_id):
    parent = require_task(state, viewer, parent_id)
    if parent.project_id != project_id:
        raise HttpError(400, f"parent task {parent_id} is in another project")
    if parent_id == task.id or parent_id in {d.id for d in descendants(state, task.id)}:
        raise HttpError(400, f"task {parent_id} lies in the subtree of task {task.id}")
    if task.resource_id is not None and parent.resource_id != task.resource_id:
        raise HttpError(409, "a shared task moves only under a parent of its own key domain")


def write_content(state, req, task, sealed):
    """New content, checked against the key the task's place requires; the content version
    counts every change."""
    if sealed == task.get("encryptedContent"):
        return
    check_sealed_for_task(state, task, sealed, "encryptedContent")
    route = canonical(state, task)
    expect = account_key(req.principal.account) if route is None else resource_key(*route)
    state.vault.open_content(req, "encryptedContent", sealed, content_binding(task), req.principal.account,
                             expect)
    task.fields["encryptedContent"] = sealed
    task.fields["contentVersion"] = (task.get("contentVersion") or 0) + 1


def content_binding(task) -> str:
    series = task.get("recurrenceSeriesId")
    return f"series:{series}" if series else f"task:{task.id}"


def occurrences(state, task, scope) -> list:
    """The other occurrences of the task's series that an edit or deletion of this scope reaches."""
    series = task.get("recurrenceSeriesId")
    if series is None or scope == "ThisOccurrence":
        return []
    others = [t for t in state.tasks.values() if t is not task and t.get("recurrenceSeriesId") == series]
    if scope == "ThisAndFollowing":
        start = task.get("dueAt") or ""
        others = [t for t in others if (t.get("dueAt") or "") >= start]
    return others


def apply_to_series(state, task, scope):
    for other in occurrences(state, task, scope):
        for key in SERIES_MEMBERS:
            other.fields[key] = task.get(key)


# -- metadata, move, labels, order ---------------------------------------------------------------

def update_metadata(app, req):
    values = B.read(req.json_body(), METADATA)
    state = app.state
    with state.lock:
        viewer = Viewer(state, req.principal)
        task = require_task(state, viewer, req.params["id"])
        require_role(viewer, task, EDITOR)
        project = state.projects[task.project_id]
        check_place(project, None, values.get("workflowStateId"))
        check_assignees(state, viewer, project, values)
        task.fields.update({k: values.get(k) for k in ("dueAt", "durationMinutes", "workflowStateId",
                                                      "assigneeUserId", "assigneeAgentId")})
        task.fields.update(priority=check_priority(values["priority"]), isBlocked=values.get("isBlocked", False),
                           assigneeDisplayName=assignee_name(state, values))
        return Response.empty()


def move_task(app, req):
    values = B.read(req.json_body(), MOVE)
    state = app.state
    with state.lock:
        viewer = Viewer(state, req.principal)
        task = require_task(state, viewer, req.params["id"])
        require_role(viewer, task, EDITOR)
        if crosses_shared_boundary(state, task.project_id, values["projectId"]):
            raise HttpError(409, "a task crosses the boundary of a shared project only with move-with-crypto")
        project = writable_project(state, viewer, values["projectId"])
        check_place(project, values.get("projectSectionId"), values.get("workflowStateId"))
        changes_project = project.id != task.project_id
        if changes_project and task.parent_id is not None:
            raise HttpError(409, "a subtask moves to another project only with its parent")
        keep_state = not changes_project and "workflowStateId" not in values
        task.fields.update(projectId=project.id, projectSectionId=values.get("projectSectionId"),
                           workflowStateId=task.get("workflowStateId") if keep_state else values.get("workflowStateId"))
        for follower in descendants(state, task.id):
            follower.fields["projectId"] = project.id
        return Response.empty()


def set_labels(app, req):
    values = B.read(req.json_body(), LABELS)
    state = app.state
    with state.lock:
        viewer = Viewer(state, req.principal)
        task = require_task(state, viewer, req.params["id"])
        require_role(viewer, task, EDITOR)
        ids = dedupe(values["labelIds"])
        task_labels.accept(state, req, state.projects.get(task.project_id), ids, values["introductions"])
        task.label_ids = ids
        return Response.empty()


def reorder_subtasks(app, req):
    values = B.read(req.json_body(), REORDER)
    state = app.state
    with state.lock:
        viewer = Viewer(state, req.principal)
        parent = require_task(state, viewer, req.params["id"])
        require_role(viewer, parent, EDITOR)
        current = Children(state).of(parent.id)
        by_id = {c.id: c for c in current}
        strangers = [i for i in values["orderedSubtaskIds"] if i not in by_id]
        if strangers:
            raise HttpError(400, f"not subtasks of {parent.id}: {', '.join(strangers)}")
        # The named subtasks first, in the given order; the others keep theirs after them.
        named = dedupe(values["orderedSubtaskIds"])
        ordered = [by_id[i] for i in named] + [c for c in current if c.id not in named]
        for position, child in enumerate(ordered):
            child.sort_order = position
        return answer(state, parent)


# -- deletion -------------------------------------------------------------------------------------

def delete_task(app, req):
    scope = check_scope(req.query_param("recurrenceScope"))
    state = app.state
    with state.lock:
        viewer = Viewer(state, req.principal)
        task = require_task(state, viewer, req.params["id"])
        require_role(viewer, task, EDITOR)
        doomed = [task] + occurrences(state, task, scope)
        for root in list(doomed):
            doomed += descendants(state, root.id)
        remove_tasks(state, {t.id for t in doomed})
        for gone in doomed:
            sync_feed.record_task(state, gone, "Deleted")
        return Response.empty()


def remove_tasks(state, ids):
    for task_id in ids:
        state.tasks.pop(task_id, None)
    for relation_id in [r.id for r in state.relations.values() if r.source_id in ids or r.target_id in ids]:
        del state.relations[relation_id]

