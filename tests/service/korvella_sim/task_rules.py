"""Checks the task endpoints share: enumerations, places in a project, assignees,
the sealed-blob header of new content, and the recurrence arithmetic of the state actions."""
import datetime

from .access import EDITOR, OWNER, RANK
from .keystate import blob_header, canonical
from .vault import account_key, resource_key
from .wire import HttpError

PRIORITIES = ("Low", "Medium", "High", "Critical")
FREQUENCIES = {f.lower(): f for f in ("None", "Daily", "Weekly", "Monthly", "Yearly")}
SCOPES = ("ThisOccurrence", "ThisAndFollowing", "EntireSeries")
RELATION_KINDS = ("Blocks", "Related", "DuplicateOf", "FollowUpOf", "References", "Custom")


def check_priority(value):
    if value not in PRIORITIES:
        raise HttpError(400, f"priority must be one of {', '.join(PRIORITIES)}")
    return value


def canonical_frequency(value):
    """The frequency in its canonical spelling; the service reads it in any letter case."""
    if value is None:
        return None
    found = FREQUENCIES.get(value.lower())
    if found is None:
        raise HttpError(400, f"recurrenceFrequency must be one of {', '.join(FREQUENCIES.values())}")
    return found


def check_scope(value):
    if value is None:
        raise HttpError(400, "recurrenceScope is required")
    if value not in SCOPES:
        raise HttpError(400, f"recurrenceScope must be one of {', '.join(SCOPES)}, got {value!r}")
    return value


def writable_project(state, viewer, project_id):
    project = state.projects.get(project_id)
    if project is None or not viewer.sees_project(project):
        raise HttpError(404, f"project {project_id} not found")
    if RANK[viewer.project_role(project_id)] < RANK[EDITOR]:
        raise HttpError(403, f"this account may not add tasks to project {project_id}")
    return project


def check_place(project, section_id, workflow_state_id):
    if section_id is not None and project.section(section_id) is None:
        raise HttpError(400, f"section {section_id} is not a section of project {project.id}")
    if workflow_state_id is not None and not project.has_workflow_state(workflow_state_id):
        raise HttpError(400, f"workflow state {workflow_state_id} is not a state of project {project.id}")


def project_members(state, project) -> set:
    members = {project.owner_id}
    members |= {g.member_id for g in state.grants.values()
                if g.resource_id == project.id and g.live and g.member_type == "user"}
    return members


def check_assignees(state, viewer, project, values):
    user, agent = values.get("assigneeUserId"), values.get("assigneeAgentId")
    if user is not None and agent is not None:
        raise HttpError(400, "a task is assigned to an account or to an agent, not both")
    if user is not None and user not in project_members(state, project):
        raise HttpError(400, f"assignee {user} is not a member of project {project.id}")
    if agent is not None:
        found = state.agents.get(agent)
        if found is None or found.account.id != viewer.account_id or found.revoked:
            raise HttpError(400, f"assignee agent {agent} is not an active agent of this account")


def assignee_name(state, values):
    user = values.get("assigneeUserId")
    account = state.account_by_id(user) if user else None
    return account.display_name if account else None


def check_sealed_for_task(state, task_like, text, field, expected=None):
    """New content must be sealed the way the task's place requires: under the account key
    (scheme 2) for a private task, under its resource key at the current epoch (scheme 3)
    for a shared one. The header is plaintext: the service reads it without a key."""
    header = blob_header(text)
    if header is None:
        raise HttpError(400, f"{field} is not a sealed blob")
    scheme, epoch = header
    route = canonical(state, task_like) if expected is None else expected
    if route is None:
        if scheme != 2:
            raise HttpError(400, f"{field} of a private task must be sealed under the account key "
                                 f"(scheme 2), not scheme {scheme}")
        return
    resource_id, current = route
    if scheme != 3:
        raise HttpError(400, f"{field} of a shared task must be sealed under resource {resource_id} "
                             f"(scheme 3), not scheme {scheme}")
    if current is None:
        raise HttpError(409, f"resource {resource_id} has no key yet; rotate its project leaf first")
    if epoch != current:
        raise HttpError(409, f"{field} is sealed at key epoch {epoch}, but the current epoch of "
                             f"resource {resource_id} is {current}")


def number_task(project, task):
    """The next number under the project's task-key prefix, for a project that numbers tasks.
    The prefix itself stays the project's: the task's record reads it from there."""
    if project.task_key_prefix is not None:
        task.fields.update(taskKeyProjectId=project.id, taskKeyNumber=project.next_task_number)
        project.next_task_number += 1


def expected_key(state, req, task):
    """The key the task's new content must open under: the account key of the writer for a
    private task, the current key of its resource for a shared one."""
    route = canonical(state, task)
    return account_key(req.principal.account) if route is None else resource_key(*route)


def accept_sealed(state, req, task, text, field, binding):
    """Checks new content of the task (or of its comment or attachment) and opens it into the ledger."""
    check_sealed_for_task(state, task, text, field)
    state.vault.open_content(req, field, text, binding, req.principal.account, expected_key(state, req, task))


def require_owner_level(viewer, task):
    if viewer.task_role(task) != OWNER:
        raise HttpError(403, "only the owner of the series may do this")


# -- recurrence -----------------------------------------------------------------------------------

def parse_time(text):
    if not isinstance(text, str):
        return None
    try:
        return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    except ValueError:
        return None


def format_like(original: str, moment: datetime.datetime) -> str:
    if "T" not in original:
        return moment.date().isoformat()
    text = moment.isoformat()
    return text.replace("+00:00", "Z") if original.endswith("Z") else text


def add_months(moment, months):
    month0 = moment.month - 1 + months
    year, month = moment.year + month0 // 12, month0 % 12 + 1
    for day in range(moment.day, 27, -1):
        try:
            return moment.replace(year=year, month=month, day=day)
        except ValueError:
            continue
    return moment.replace(year=year, month=month, day=min(moment.day, 28))


def next_due(fields):
    """The due time of the next occurrence, None when it cannot be worked out."""
    due = fields.get("dueAt")
    moment = parse_time(due)
    if moment is None:
        return None
    step = max(1, fields.get("recurrenceInterval") or 1)
    frequency = (fields.get("recurrenceFrequency") or "None").lower()
    if frequency == "daily":
        moment += datetime.timedelta(days=step)
    elif frequency == "weekly":
        moment += datetime.timedelta(weeks=step)
    elif frequency == "monthly":
        moment = add_months(moment, step)
    elif frequency == "yearly":
        moment = add_months(moment, 12 * step)
    else:
        return None
    return format_like(due, moment)


def series_continues(fields, due) -> bool:
    ends = fields.get("recurrenceEndsOn")
    return due is None or not ends or due[:10] <= ends
