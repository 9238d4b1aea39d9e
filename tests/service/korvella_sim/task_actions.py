"""The six state actions: complete, reopen, cancel, skip, pause and resume. Each takes no
body and answers the task as it is afterwards."""
from .access import EDITOR, Viewer, require_role, require_task
from .entities import StoredTask
from .ids import new_id, now_text
from .task_rules import next_due, require_owner_level, series_continues
from .task_writes import answer
from .wire import AUTH_ANY, HttpError


def register(router):
    for verb, action in ACTIONS.items():
        router.add("POST", f"/api/tasks/{{id}}/{verb}", AUTH_ANY)(handler(action))


def handler(action):
    def handle(app, req):
        if req.body:
            raise HttpError(400, "this action takes no body")
        state = app.state
        with state.lock:
            viewer = Viewer(state, req.principal)
            task = require_task(state, viewer, req.params["id"])
            require_role(viewer, task, EDITOR)
            action(state, viewer, task)
            return answer(state, task)
    return handle


def complete(state, viewer, task):
    if task.get("isCompleted"):
        return
    task.fields.update(isCompleted=True, completedAt=now_text(), canceledAt=None)
    if task.recurring and not task.get("recurrencePaused"):
        carry_forward(state, task)


def carry_forward(state, task):
    """The series' next occurrence: the same content, which is bound to the series, due
    one period later."""
    due = next_due(task.fields)
    if due is None and task.get("dueAt") is not None or not series_continues(task.fields, due):
        return
    fields = dict(task.fields)
    fields.update(id=new_id(), dueAt=due, isCompleted=False, completedAt=None, canceledAt=None,
                  createdAt=now_text(), contentVersion=0)
    following = StoredTask(fields, task.owner_id)
    following.label_ids = list(task.label_ids)
    following.sort_order = task.sort_order
    state.tasks[following.id] = following


def reopen(state, viewer, task):
    task.fields.update(isCompleted=False, completedAt=None, canceledAt=None)


def cancel(state, viewer, task):
    task.fields.update(canceledAt=task.get("canceledAt") or now_text())


def skip(state, viewer, task):
    if not task.recurring:
        raise HttpError(400, "only an occurrence of a recurring task can be skipped")
    due = next_due(task.fields)
    if due is not None:
        task.fields["dueAt"] = due


def pause(state, viewer, task):
    set_paused(viewer, task, True)


def resume(state, viewer, task):
    set_paused(viewer, task, False)


def set_paused(viewer, task, paused):
    if not task.recurring:
        raise HttpError(400, "only a recurring series can be paused or resumed")
    require_owner_level(viewer, task)
    task.fields["recurrencePaused"] = paused


ACTIONS = {"complete": complete, "reopen": reopen, "cancel": cancel, "skip": skip, "pause": pause,
           "resume": resume}
