"""Reading tasks: the paged listing, one task, and a task's subtask rows."""
import bisect
import math

from .access import Viewer, require_task
from .task_records import Children, summary_record, task_record
from .wire import AUTH_ANY, HttpError, Response

PAGINATION_CONTRACT = "task-id-v1"
MAX_LIMIT = 1000
# What the listing's include parameter keeps: every task, the open ones, or the closed ones.
INCLUDE = {"all": lambda t: True, "open": lambda t: not t.closed, "closed": lambda t: t.closed}


def register(router):
    router.add("GET", "/api/tasks/", AUTH_ANY)(list_tasks)
    router.add("GET", "/api/tasks/{id}", AUTH_ANY)(get_task)
    router.add("GET", "/api/tasks/{id}/subtasks", AUTH_ANY)(list_subtasks)


def parse_limit(text):
    if text is None:
        return None
    if not text.isdigit() or not text.isascii() or not 1 <= int(text) <= MAX_LIMIT:
        raise HttpError(400, f"limit must be an integer from 1 to {MAX_LIMIT}")
    return int(text)


def list_tasks(app, req):
    limit = parse_limit(req.query_param("limit"))
    order = req.query_param("paginationOrder")
    cursor = req.query_param("cursor")
    include = req.query_param("include") or "all"
    if include not in INCLUDE:
        raise HttpError(400, f"include must be one of {', '.join(INCLUDE)}")
    if order not in (None, "id"):
        raise HttpError(400, "paginationOrder must be id")
    if cursor is not None and order != "id":
        raise HttpError(400, "cursor needs paginationOrder=id")
    with app.state.lock:
        viewer = Viewer(app.state, req.principal)
        keep = INCLUDE[include]

        def shown(task):
            return viewer.sees(task) and (task.raw or keep(task))

        if order != "id":
            tasks = sorted((t for t in app.state.tasks.values() if shown(t)),
                           key=lambda t: (t.get("createdAt") or "", t.id))
            return Response.json(render(app.state, tasks[:limit] if limit else tasks))
        # Ordered by id, a cursor is the last id handed out: a page never shifts when tasks are
        # added or removed elsewhere, which is what the contract header promises.
        ids = sorted(app.state.tasks)  # the store is keyed by task id
        if cursor is not None:
            ids = ids[bisect.bisect_right(ids, cursor):]
        cap = app.state.config["maxPageSize"]
        page_size = min(limit or math.inf, cap or math.inf)
        page = []
        for task_id in ids:
            if len(page) == page_size:
                break
            task = app.state.tasks[task_id]
            if shown(task):
                page.append(task)
        headers = [("x-korvella-pagination-contract", PAGINATION_CONTRACT)]
        # A full page always carries a cursor, even when nothing follows: the next page is empty.
        if page and len(page) == page_size:
            headers.append(("x-next-cursor", page[-1].id))
        return Response.json(render(app.state, page), headers=headers)


def render(state, tasks) -> list:
    children = Children(state)
    return [task_record(state, t, children) for t in tasks]


def get_task(app, req):
    with app.state.lock:
        task = require_task(app.state, Viewer(app.state, req.principal), req.params["id"])
        return Response.json(task_record(app.state, task, Children(app.state)))


def list_subtasks(app, req):
    with app.state.lock:
        task = require_task(app.state, Viewer(app.state, req.principal), req.params["id"])
        return Response.json([summary_record(app.state, c) for c in Children(app.state).of(task.id)])
