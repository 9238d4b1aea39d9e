"""The paged task listing."""
import math

from .wire import AUTH_ANY, HttpError, Response

PAGINATION_CONTRACT = "task-id-v1"
MAX_LIMIT = 1000


def register(router):
    router.add("GET", "/api/tasks/", AUTH_ANY)(list_tasks)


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
    req.query_param("include")  # accepted: every task is listed either way
    if order not in (None, "id"):
        raise HttpError(400, "paginationOrder must be id")
    if cursor is not None and order != "id":
        raise HttpError(400, "cursor needs paginationOrder=id")
    tasks = app.state.visible_tasks(req.principal)
    if order != "id":
        tasks.sort(key=lambda t: (t["createdAt"], t["id"]))
        return Response.json(tasks[:limit] if limit else tasks)
    # Ordered by id, a cursor is the last id handed out: a page never shifts when tasks are
    # added or removed elsewhere, which is what the contract header promises.
    tasks.sort(key=lambda t: t["id"])
    if cursor is not None:
        tasks = [t for t in tasks if t["id"] > cursor]
    cap = app.state.config["maxPageSize"]
    page_size = min(limit or math.inf, cap or math.inf)
    page = tasks if page_size == math.inf else tasks[:page_size]
    headers = [("x-korvella-pagination-contract", PAGINATION_CONTRACT)]
    # A full page always carries a cursor, even when nothing follows: the next page is empty.
    if page and len(page) == page_size:
        headers.append(("x-next-cursor", page[-1]["id"]))
    return Response.json(page, headers=headers)
