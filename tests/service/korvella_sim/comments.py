"""A task's comments: listed, created with the members they mention, edited by their
author and deleted by their author or the task's owner."""
from . import bodies as B
from .access import COMMENTER, OWNER, Viewer, require_role, require_task
from .entities import StoredComment
from .ids import is_uuid
from .task_records import comment_record
from .task_rules import accept_sealed
from .wire import AUTH_ANY, HttpError, Response

CREATE = (("id", B.NEW_ID, B.REQUIRED), ("encryptedContent", B.BASE64, B.REQUIRED), ("resourceId", B.ID, B.REQUIRED),
          ("mentionedMemberIds", B.IDS))
UPDATE = (("encryptedContent", B.BASE64, B.REQUIRED), ("resourceId", B.ID, B.REQUIRED))


def register(router):
    router.add("GET", "/api/tasks/{id}/comments", AUTH_ANY)(list_comments)
    router.add("POST", "/api/tasks/{id}/comments", AUTH_ANY)(create_comment)
    router.add("PUT", "/api/tasks/{id}/comments/{commentId}", AUTH_ANY)(update_comment)
    router.add("DELETE", "/api/tasks/{id}/comments/{commentId}", AUTH_ANY)(delete_comment)


def list_comments(app, req):
    with app.state.lock:
        task = require_task(app.state, Viewer(app.state, req.principal), req.params["id"])
        return Response.json({"comments": [comment_record(c) for c in task.comments]})


def check_resource(task, resource_id):
    """A comment names the resource whose key sealed it: the task's own id for a private task."""
    wanted = task.resource_id or task.id
    if resource_id != wanted:
        raise HttpError(409, f"a comment of task {task.id} is under resource {wanted}, not {resource_id}")


def check_mentions(ids):
    if not ids:
        raise HttpError(400, "mentionedMemberIds is left out when nobody is mentioned")
    if any(not is_uuid(i) or i != i.lower() for i in ids) or len(set(ids)) != len(ids):
        raise HttpError(400, "mentionedMemberIds must be distinct lower-case UUIDs")


def create_comment(app, req):
    values = B.read(req.json_body(), CREATE)
    if "mentionedMemberIds" in values:
        check_mentions(values["mentionedMemberIds"])
    state = app.state
    with state.lock:
        viewer = Viewer(state, req.principal)
        task = require_task(state, viewer, req.params["id"])
        require_role(viewer, task, COMMENTER)
        if any(c.id == values["id"] for t in state.tasks.values() for c in t.comments):
            raise HttpError(409, f"comment {values['id']} exists")
        check_resource(task, values["resourceId"])
        accept_sealed(state, req, task, values["encryptedContent"], "encryptedContent", f"comment:{values['id']}")
        principal = req.principal
        comment = StoredComment(values["id"], principal.account.id, principal.account.display_name,
                                principal.agent.id if principal.is_agent else None, values["encryptedContent"],
                                values["resourceId"])
        task.comments.append(comment)
        task.mentions[comment.id] = values.get("mentionedMemberIds", [])
        return Response.json(comment_record(comment), status=201)


def find_comment(task, comment_id):
    comment = next((c for c in task.comments if c.id == comment_id), None)
    if comment is None:
        raise HttpError(404, f"comment {comment_id} not found")
    return comment


def update_comment(app, req):
    values = B.read(req.json_body(), UPDATE)
    state = app.state
    with state.lock:
        viewer = Viewer(state, req.principal)
        task = require_task(state, viewer, req.params["id"])
        comment = find_comment(task, req.params["commentId"])
        if comment.author_id != req.principal.account.id:
            raise HttpError(403, "only its author edits a comment")
        check_resource(task, values["resourceId"])
        accept_sealed(state, req, task, values["encryptedContent"], "encryptedContent", f"comment:{comment.id}")
        comment.sealed = values["encryptedContent"]
        comment.resource_id = values["resourceId"]
        return Response.json(comment_record(comment))


def delete_comment(app, req):
    state = app.state
    with state.lock:
        viewer = Viewer(state, req.principal)
        task = require_task(state, viewer, req.params["id"])
        comment = find_comment(task, req.params["commentId"])
        if comment.author_id != req.principal.account.id and viewer.task_role(task) != OWNER:
            raise HttpError(403, "a comment is deleted by its author or the task's owner")
        task.comments.remove(comment)
        task.mentions.pop(comment.id, None)
        return Response.empty()
