"""Tasks and what hangs off them as the service writes them: the task record with its
derived members, subtask rows, attachments, comments and relations."""
from .entities import PROJECT, TASK
from .keystate import current_epoch

# The keys of a subtask row, in the order the service writes them, with their unset values.
SUMMARY_FIELDS = (
    ("id", None), ("encryptedContent", None), ("contentVersion", 0), ("isCompleted", False),
    ("dueAt", None), ("priority", "Medium"), ("isBlocked", False), ("workflowStateId", None),
    ("taskKeyProjectId", None), ("taskKeyNumber", None), ("taskKeyEncryptedPrefix", None),
    ("recurrenceSeriesId", None), ("recurrenceFrequency", "None"), ("seriesKeyEpoch", None),
    ("resourceId", None), ("resourceKind", None), ("assigneeUserId", None), ("assigneeAgentId", None),
    ("assigneeDisplayName", None), ("sortOrder", 0), ("createdAt", None), ("completedAt", None),
)
assert len(SUMMARY_FIELDS) == 22

# The keys of an end task of a relation, in their own order.
RELATION_TASK_KEYS = (
    "id", "encryptedContent", "isCompleted", "dueAt", "durationMinutes", "priority", "isBlocked",
    "recurrenceSeriesId", "recurrenceFrequency", "taskKeyProjectId", "taskKeyNumber",
    "taskKeyEncryptedPrefix", "resourceId", "resourceKind", "assigneeUserId", "assigneeAgentId",
    "assigneeDisplayName", "contentVersion", "createdAt", "completedAt",
)
assert len(RELATION_TASK_KEYS) == 20

# Derived members: filled from the service's other records unless a seeded task set them.
DERIVED = ("projectEncryptedContent", "projectResourceId", "orgId", "projectSectionEncryptedContent",
           "taskKeyEncryptedPrefix", "labelDetails", "subtasks", "subtaskCount", "completedSubtaskCount",
           "attachments", "attachmentCount")


class Children:
    """Every task's subtasks, gathered once per request in their sort order."""

    def __init__(self, state):
        self.by_parent = {}
        for task in state.tasks.values():
            parent = task.fields.get("parentTaskId")
            if parent is not None and not task.raw:
                self.by_parent.setdefault(parent, []).append(task)
        for rows in self.by_parent.values():
            rows.sort(key=lambda t: (t.sort_order, t.get("createdAt") or "", t.id))

    def of(self, task_id) -> list:
        return self.by_parent.get(task_id, [])


def resource_kind(task_fields) -> str:
    """A task sealed under its project's key is on a Project resource, any other on a Task one."""
    resource = task_fields.get("resourceId")
    if resource is None:
        return None
    return PROJECT if resource == task_fields.get("projectId") else TASK


def attachment_record(attachment) -> dict:
    return {"id": attachment.id, "encryptedContent": attachment.sealed_name,
            "contentType": attachment.content_type, "localPath": attachment.local_path,
            "sizeBytes": attachment.size, "createdAt": attachment.created_at}


def label_row(state, label_id, project=None) -> dict:
    """A personal label with its sealed name; an organization label with its projection into
    the task's project at the project's current key epoch, when there is one."""
    label = state.labels.get(label_id)
    if label is not None or project is None or project.resource_id is None:
        return {"id": label_id, "encryptedContent": label.sealed_name if label else None}
    epoch = current_epoch(state, project.resource_id)
    return {"id": label_id, "encryptedContent": state.projections.get((project.id, label_id, epoch))}


def task_key_prefix(state, task):
    """The sealed prefix of the project that numbered the task, as that project holds it now.
    The task keeps only the project's id and its number: once a share seals the project's prefix
    again under the project key, every task the project numbered shows the prefix so sealed, the
    ones made before the share too, and a task moved elsewhere keeps its old project's prefix."""
    if "taskKeyEncryptedPrefix" in task.explicit:
        return task.fields.get("taskKeyEncryptedPrefix")
    project = state.projects.get(task.fields.get("taskKeyProjectId"))
    return project.task_key_prefix if project is not None else None


def summary_record(state, task) -> dict:
    row = {key: task.fields.get(key, unset) for key, unset in SUMMARY_FIELDS}
    row["taskKeyEncryptedPrefix"] = task_key_prefix(state, task)
    row["sortOrder"] = task.sort_order
    return row


def task_record(state, task, children: Children) -> dict:
    if task.raw:
        return dict(task.fields)
    record = dict(task.fields)
    derived = {}
    project = state.projects.get(task.project_id)
    if project is not None:
        section = project.section(record.get("projectSectionId"))
        derived.update(projectEncryptedContent=project.sealed_name, projectResourceId=project.resource_id,
                       orgId=project.org_id,
                       projectSectionEncryptedContent=section["encryptedContent"] if section else None)
    rows = children.of(task.id)
    derived.update(taskKeyEncryptedPrefix=task_key_prefix(state, task),
                   labelDetails=[label_row(state, i, project) for i in task.label_ids],
                   subtasks=[summary_record(state, c) for c in rows], subtaskCount=len(rows),
                   completedSubtaskCount=sum(1 for c in rows if c.get("isCompleted")),
                   attachments=[attachment_record(a) for a in task.attachments],
                   attachmentCount=len(task.attachments))
    for key, value in derived.items():
        if key not in task.explicit:
            record[key] = value
    return record


def relation_task_record(state, task) -> dict:
    return {key: task.fields.get(key) for key in RELATION_TASK_KEYS} | {
        "taskKeyEncryptedPrefix": task_key_prefix(state, task),
        "isBlocked": bool(task.get("isBlocked")), "contentVersion": task.get("contentVersion") or 0}


def relation_record(state, relation) -> dict:
    source, target = state.tasks[relation.source_id], state.tasks[relation.target_id]
    return {"id": relation.id, "sourceTaskId": relation.source_id, "targetTaskId": relation.target_id,
            "kind": relation.kind, "encryptedContent": relation.sealed_label,
            "isActiveBlocker": is_active_blocker(state, relation),
            "sourceTask": relation_task_record(state, source), "targetTask": relation_task_record(state, target),
            "createdAt": relation.created_at}


def is_active_blocker(state, relation) -> bool:
    """A Blocks relation holds its target back while its source is still open."""
    return relation.kind == "Blocks" and not state.tasks[relation.source_id].closed


def comment_record(comment) -> dict:
    return {"id": comment.id, "authorUserId": comment.author_id, "authorDisplayName": comment.author_name,
            "authorAgentId": comment.agent_id, "encryptedContent": comment.sealed,
            "createdAt": comment.created_at}
