"""What the service stores besides accounts: tasks and what hangs off them, projects,
labels, grants, shared resources with their key epochs, and recurring-series blobs.

Everything sealed stays the text the client sent; the service never needs to open it.
"""
from .ids import new_id, now_text

TASK, PROJECT = "Task", "Project"
RESOURCE_KINDS = (TASK, PROJECT)


class StoredTask:
    """One task: the fields of its wire record that are its own, and its hangers-on.

    Derived members of the record (project name, subtasks, counts, labels, attachments)
    are filled in when it is rendered (task_records.py). A raw task is rendered exactly
    as it was given, for tests of odd answers.
    """

    def __init__(self, fields: dict, owner_id: str, raw: bool = False):
        self.fields = fields
        self.owner_id = owner_id
        self.raw = raw
        self.sort_order = 0
        self.label_ids = []
        self.comments = []  # StoredComment, in creation order
        self.attachments = []  # StoredAttachment, in creation order
        self.mentions = {}  # comment id -> the member ids its creation named
        self.explicit = set()  # derived record members a seeded task gave itself

    @property
    def id(self):
        return self.fields.get("id")

    def get(self, key, default=None):
        return self.fields.get(key, default)

    @property
    def project_id(self):
        return self.fields.get("projectId")

    @property
    def parent_id(self):
        return self.fields.get("parentTaskId")

    @property
    def resource_id(self):
        return self.fields.get("resourceId")

    @property
    def closed(self) -> bool:
        return bool(self.fields.get("isCompleted")) or self.fields.get("canceledAt") is not None

    @property
    def recurring(self) -> bool:
        frequency = self.fields.get("recurrenceFrequency")
        return self.fields.get("recurrenceSeriesId") is not None or (
            isinstance(frequency, str) and frequency.lower() != "none")


class StoredComment:
    def __init__(self, comment_id, author_id, author_name, agent_id, sealed, resource_id):
        self.id = comment_id
        self.author_id = author_id
        self.author_name = author_name
        self.agent_id = agent_id
        self.sealed = sealed
        self.resource_id = resource_id
        self.created_at = now_text()


class StoredAttachment:
    def __init__(self, attachment_id, sealed_name, content_type, local_path, size, sealed_bytes):
        self.id = attachment_id
        self.sealed_name = sealed_name
        self.content_type = content_type
        self.local_path = local_path
        self.size = size
        self.sealed_bytes = sealed_bytes  # None for a record made without an upload
        self.created_at = now_text()


class Relation:
    def __init__(self, relation_id, source_id, target_id, kind, sealed_label):
        self.id = relation_id
        self.source_id = source_id
        self.target_id = target_id
        self.kind = kind
        self.sealed_label = sealed_label
        self.created_at = now_text()


class Project:
    """A project. A shared one carries a resource (its key) under its own id."""

    def __init__(self, owner_id, project_id=None, sealed_name=None, org_id=None):
        self.id = project_id or new_id()
        self.owner_id = owner_id
        self.sealed_name = sealed_name
        self.plain_name = None  # the plaintext name a project made before names were sealed carries
        self.resource_id = None
        self.org_id = org_id
        self.sort_order = 0
        self.workflow_enabled = False
        self.sections = []  # {"id", "encryptedContent"}
        self.workflow_states = []  # ProjectWorkflowState records
        self.task_key_prefix = None  # sealed NamedContent of the prefix; task keys when present
        self.next_task_number = 1

    @property
    def shared(self) -> bool:
        return self.resource_id is not None or self.org_id is not None

    def section(self, section_id):
        return next((s for s in self.sections if s["id"] == section_id), None)

    def has_workflow_state(self, state_id) -> bool:
        return any(s["id"] == state_id for s in self.workflow_states)


class Label:
    def __init__(self, owner_id, label_id, sealed_name):
        self.id = label_id
        self.owner_id = owner_id
        self.sealed_name = sealed_name


class Grant:
    """A share of a task or project with a member (an account, or an agent of the owner)."""

    def __init__(self, resource_id, kind, owner_id, member_id, member_type, can_write, can_comment,
                 key_epoch, sealed_rk=None, sealed_role=None, member_public_key_id=None, status="accepted",
                 member_email=None):
        self.id = new_id()
        self.resource_id = resource_id
        self.kind = kind  # "task" or "project", as grant records write it
        self.owner_id = owner_id
        self.member_id = member_id
        self.member_type = member_type
        self.member_email = member_email
        self.can_write = can_write
        self.can_comment = can_comment
        self.key_epoch = key_epoch
        self.sealed_rk = sealed_rk
        self.sealed_role = sealed_role
        self.member_public_key_id = member_public_key_id
        self.status = status
        self.status_version = 0
        self.created_at = now_text()
        self.accepted_at = self.created_at if status == "accepted" else None

    @property
    def live(self) -> bool:
        return self.status in ("accepted", "pending")


class Resource:
    """The key of a shared task or project as the service holds it: wrapped for the owner,
    sealed to members, and (for a project) the keys of its tasks wrapped under it."""

    def __init__(self, resource_id, kind, owner_id):
        self.id = resource_id
        self.kind = kind
        self.owner_id = owner_id
        self.owner_wraps = {}  # epoch -> wrappedRkDek under the owner's data key
        self.member_keys = {}  # principal id -> {epoch -> sealedRk}
        self.child_wraps = []  # ResourceKeyWrap records of child keys under this key

    @property
    def epochs(self) -> set:
        found = set(self.owner_wraps)
        for keys in self.member_keys.values():
            found.update(keys)
        return found

    @property
    def current_epoch(self):
        return max(self.epochs, default=None)

    def wraps_of(self, child_id) -> list:
        return [w for w in self.child_wraps if w["childResourceId"] == child_id]
