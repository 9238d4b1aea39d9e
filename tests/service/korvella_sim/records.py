"""Wire records the service sends, with their keys in declaration order."""
from .state import new_id, now_text

# Every key of a task, in the order the service writes them, with the value of an unset field.
TASK_FIELDS = (
    ("id", None), ("encryptedContent", None), ("contentVersion", 0), ("isCompleted", False),
    ("canceledAt", None), ("dueAt", None), ("durationMinutes", None), ("projectId", None),
    ("projectEncryptedContent", None), ("projectResourceId", None), ("projectSectionId", None),
    ("projectSectionEncryptedContent", None), ("workflowStateId", None), ("taskKeyProjectId", None),
    ("taskKeyNumber", None), ("taskKeyEncryptedPrefix", None), ("parentTaskId", None),
    ("resourceId", None), ("resourceKind", None), ("orgId", None), ("assigneeUserId", None),
    ("assigneeAgentId", None), ("assigneeDisplayName", None), ("labelDetails", []), ("subtasks", []),
    ("attachments", []), ("subtaskCount", 0), ("completedSubtaskCount", 0), ("attachmentCount", 0),
    ("priority", "Medium"), ("isBlocked", False), ("recurrenceSeriesId", None),
    ("recurrenceFrequency", "None"), ("recurrenceInterval", 0), ("recurrenceDaysMask", None),
    ("recurrenceEndsOn", None), ("recurrenceCount", None), ("recurrenceFromCompletion", False),
    ("recurrencePaused", False), ("seriesKeyEpoch", None), ("createdAt", None), ("completedAt", None),
)
TASK_KEYS = frozenset(key for key, _ in TASK_FIELDS)
assert len(TASK_FIELDS) == 42


def task_fields(fields: dict, project_id: str) -> dict:
    """A complete task: given fields kept, every other key written with its unset value."""
    record = {}
    for key, unset in TASK_FIELDS:
        value = fields.get(key, unset)
        record[key] = list(value) if isinstance(value, list) else value
    record["id"] = record["id"] or new_id()
    record["projectId"] = record["projectId"] or project_id
    record["createdAt"] = record["createdAt"] or now_text()
    return record


def public_key_record(account, x25519_public: str, ed25519_public: str, signature=None) -> dict:
    previous = account.public_key
    return {
        "userId": account.id,
        "id": new_id(),
        "x25519PublicKey": x25519_public,
        "ed25519PublicKey": ed25519_public,
        "signature": signature,
        "previousKeyId": previous["id"] if previous else None,
        "createdAt": now_text(),
    }


def agent_record(agent_id: str, encrypted_name, x25519_public: str, ed25519_public) -> dict:
    return {
        "id": agent_id,
        "encryptedContent": encrypted_name,
        "x25519PublicKey": x25519_public,
        "ed25519PublicKey": ed25519_public,
        "createdAt": now_text(),
        "revokedAt": None,
    }


def prelogin_record(auth_salt: str, mem_limit: int, ops_limit: int, requires_migration: bool) -> dict:
    return {"authSalt": auth_salt, "kdfAlgorithm": 1, "kdfMemLimit": mem_limit,
            "kdfOpsLimit": ops_limit, "requiresMigration": requires_migration}
