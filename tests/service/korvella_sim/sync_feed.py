"""The metadata change feed: a journal of what changed (surface, entity id, operation), never
what it says. Each account reads its own entries after a position, one page at a time; entries
older than the retention floor are gone, and a position below it is answered with a resync."""
from .control import PREFIX, account_for, control_body
from .wire import AUTH_ANY, HttpError, Response, require_int, require_string

PAGE_SIZE = 100


TASK_EVENTS = {"Created": "TaskCreated", "Updated": "TaskUpdated", "Deleted": "TaskDeleted"}


def record_task(state, task, operation):
    """Journals a task change for the task's owner, as the service does on every task write."""
    state.journal.record(task.owner_id, "tasks", task.id, operation, TASK_EVENTS[operation])


def register(router):
    router.add("GET", "/api/sync/changes", AUTH_ANY)(list_changes)
    router.add("POST", PREFIX + "/sync/changes")(add_changes)
    router.add("PUT", PREFIX + "/sync/retention")(set_retention)


def list_changes(app, req):
    text = req.query_param("since")
    try:
        since = int(text) if text is not None else 0
    except ValueError:
        raise HttpError(400, "since must be a whole number") from None
    if since < 0:
        raise HttpError(400, "since must not be negative")
    with app.state.lock:
        return Response.json(app.state.journal.page(req.principal.account.id, since, PAGE_SIZE))


def add_changes(app, req):
    """Journal entries as given: `changes` [{surface, entityId, operation, eventType?}] for `email`;
    answers them with their sequences."""
    body = control_body(req)
    account = account_for(app, body)
    given = body.get("changes", [])
    if not isinstance(given, list) or not all(isinstance(c, dict) for c in given):
        raise HttpError(400, "changes must be a list of objects")
    with app.state.lock:
        made = [app.state.journal.record(account.id, require_string(c, "surface"), require_string(c, "entityId"),
                                         require_string(c, "operation"), c.get("eventType"))
                for c in given]
        return Response.json({"changes": made}, status=201)


def set_retention(app, req):
    """`floor`: a position below it (and above 0) is answered with a resync."""
    body = control_body(req)
    with app.state.lock:
        app.state.journal.floor = require_int(body, "floor", 0, 2**63 - 1)
        return Response.json({"floor": app.state.journal.floor})
