"""An account's whole state at once: every record it owns as the service answers it, and the
account emptied of its content (the account, its keys, its inbox and its calendars stay), so
that a backup can be put back and the two states compared."""
from urllib.parse import unquote

from .calendar_blocks import block_record
from .calendars import calendar_record
from .control import PREFIX
from .dates import monday_of, today
from .habit_figures import category_record, habit_record
from .labels import label_counts, label_record
from .projects import project_record
from .task_records import Children, task_record
from .wire import HttpError, Response


def register(router):
    router.add("GET", PREFIX + "/state/{email}")(show_state)
    router.add("POST", PREFIX + "/state/{email}/empty")(empty_state)


def owner_of(app, req):
    account = app.state.find_account(unquote(req.params["email"]))
    if account is None:
        raise HttpError(404, "no such account")
    return account


def by_id(records):
    return sorted(records, key=lambda r: r["id"])


def show_state(app, req):
    """Every task, project, label, habit category, habit (archived too), calendar and block of the
    account, each kind sorted by id."""
    state = app.state
    with state.lock:
        account = owner_of(app, req)
        mine = account.id
        children = Children(state)
        counts = label_counts(state)
        day = today(state)
        return Response.json({
            "tasks": by_id(task_record(state, t, children) for t in state.tasks.values() if t.owner_id == mine),
            "projects": by_id(project_record(p) for p in state.projects.values() if p.owner_id == mine),
            "labels": by_id(label_record(x, counts) for x in state.labels.values() if x.owner_id == mine),
            "categories": by_id(category_record(c) for c in state.habit_categories.values() if c.owner_id == mine),
            "habits": by_id(habit_record(state, h, monday_of(day), day) for h in state.habits.values()
                            if h.owner_id == mine),
            "calendars": by_id(calendar_record(c) for c in state.calendars.values() if c.owner_id == mine),
            "blocks": by_id(block_record(state, b) for b in state.blocks.values() if b.owner_id == mine),
        })


def empty_state(app, req):
    """Removes the account's tasks, projects but its inbox, labels, habit categories, habits and
    calendar blocks; answers how many of each went."""
    state = app.state
    with state.lock:
        account = owner_of(app, req)
        mine = account.id
        removed = {}
        for name, store, keep in (
                ("tasks", state.tasks, None), ("projects", state.projects, account.inbox_project_id),
                ("labels", state.labels, None), ("categories", state.habit_categories, None),
                ("habits", state.habits, None), ("blocks", state.blocks, None)):
            doomed = [key for key, item in store.items() if item.owner_id == mine and key != keep]
            for key in doomed:
                del store[key]
            removed[name] = len(doomed)
        for relation_id in [r.id for r in state.relations.values()
                            if r.source_id not in state.tasks or r.target_id not in state.tasks]:
            del state.relations[relation_id]
        return Response.json(removed)
