"""Damage to stored content, as a failing disk or a hostile operator would do it: one sealed blob
with one bit flipped in its authentication tag. The client must notice; the service cannot."""
import base64
import binascii

from .control import PREFIX, control_body
from .wire import HttpError, Response, require_string


def register(router):
    router.add("POST", PREFIX + "/corrupt")(corrupt)


def flipped(blob: str) -> str:
    try:
        raw = bytearray(base64.b64decode(blob, validate=True))
    except (binascii.Error, ValueError):
        raise HttpError(409, "the stored content is not base64") from None
    if not raw:
        raise HttpError(409, "the stored content is empty")
    raw[-1] ^= 0x01
    return base64.b64encode(bytes(raw)).decode("ascii")


def holder(state, kind, record_id):
    """(object, attribute or key, is a dict member) of the sealed content of one record."""
    tables = {"project": state.projects, "label": state.labels, "category": state.habit_categories,
              "habit": state.habits, "calendar": state.calendars, "block": state.blocks}
    if kind == "task":
        task = state.tasks.get(record_id)
        return (task.fields, "encryptedContent", True) if task is not None else None
    if kind not in tables:
        raise HttpError(400, f"kind must be one of task, {', '.join(tables)}")
    found = tables[kind].get(record_id)
    if found is None:
        return None
    return (found, "sealed_name" if kind in ("project", "label") else "sealed", False)


def corrupt(app, req):
    """`kind` (task, project, label, category, habit, calendar, block) and `id`: the record's sealed
    content keeps its length and header but no longer opens. Answers `before` and `after`."""
    body = control_body(req)
    kind, record_id = require_string(body, "kind"), require_string(body, "id")
    with app.state.lock:
        found = holder(app.state, kind, record_id)
        if found is None:
            raise HttpError(404, f"no {kind} {record_id}")
        target, name, is_member = found
        before = target.get(name) if is_member else getattr(target, name)
        if not isinstance(before, str):
            raise HttpError(409, f"{kind} {record_id} holds no sealed content")
        after = flipped(before)
        if is_member:
            target[name] = after
        else:
            setattr(target, name, after)
        return Response.json({"before": before, "after": after})
