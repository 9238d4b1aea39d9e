"""A signed-in account for the simulator's task tests: its token and unlocked keys, and
request bodies built the way a client builds them, with the reference client alone."""
import base64
import os

import nacl.public

import reference_client as ref
from reference_client import call, login

PASSWORD = "pw"


class Member:
    """One account, signed in, with its data key and (when it has one) its sharing secret."""

    def __init__(self, sim, email, identity=True):
        self.sim = sim
        self.email = email
        made = sim.create_account(email, PASSWORD, sharingIdentity=identity)
        self.id = made["userId"]
        self.inbox = made["inboxProjectId"]
        self.token = login(sim, email, PASSWORD).json()["accessToken"]
        self.dek = ref.unwrap_dek(self.call("GET", "/api/account/key-material").json(), PASSWORD)
        self.secret = base64.b64decode(made["x25519Sk"]) if identity else None
        self.signing_seed = base64.b64decode(made["ed25519Sk"]) if identity else None
        self.public_key = made["publicKey"]

    def call(self, method, path, body=None, headers=None):
        return call(self.sim, method, path, self.token, body, headers)

    def open_sealed_key(self, sealed: str) -> bytes:
        return nacl.public.SealedBox(nacl.public.PrivateKey(self.secret)).decrypt(base64.b64decode(sealed))

    def task(self, task_id):
        answer = self.call("GET", f"/api/tasks/{task_id}")
        assert answer.status == 200, answer.body
        return answer.json()

    def listed_ids(self, query="?include=all"):
        return {t["id"] for t in self.call("GET", "/api/tasks/" + query).json()}


def create_body(owner_key, project_id, title, details=None, epoch=None, **members) -> dict:
    """A private task's create request; members are added after the required ones."""
    task_id = members.pop("id", None) or ref.uuid7()
    series = members.get("recurrenceSeriesId")
    binding = f"series:{series}" if series else f"task:{task_id}"
    body = {"id": task_id, "encryptedContent": ref.seal(ref.task_content(title, details), owner_key, binding, epoch),
            "projectId": project_id, "priority": "Medium"}
    body.update(members)
    return body


def minted_body(member, project_id, project_key, epoch, title) -> tuple:
    """A top-level task of a shared personal project with a key of its own, as the client
    mints it; answers the body and the new task key."""
    task_id = ref.uuid7()
    task_key = os.urandom(32)
    body = create_body(task_key, project_id, title, epoch=epoch, id=task_id)
    body["sharedCreation"] = {
        "resourceId": task_id, "keyEpoch": epoch, "ownerWrappedRkDek": ref.wrap(task_key, member.dek),
        "parentResourceId": project_id,
        "wrappedChildKey": ref.wrap_child(task_key, project_key, task_id, project_id, epoch, epoch)}
    return body, task_key


def update_body(task, encrypted=None, **members) -> dict:
    """The full state of a task as an update carries it, with the given members changed."""
    body = {"encryptedContent": encrypted or task["encryptedContent"], "projectId": task["projectId"],
            "labelIds": [label["id"] for label in task["labelDetails"]], "priority": task["priority"],
            "recurrenceFrequency": task["recurrenceFrequency"], "recurrenceInterval": task["recurrenceInterval"],
            "recurrenceScope": "ThisOccurrence"}
    for key in ("parentTaskId", "dueAt", "durationMinutes", "projectSectionId", "workflowStateId",
                "assigneeUserId", "assigneeAgentId", "recurrenceSeriesId"):
        if task.get(key) is not None:
            body[key] = task[key]
    if task["isBlocked"]:
        body["isBlocked"] = True
    body.update(members)
    return {k: v for k, v in body.items() if v is not None}
