"""Personal labels: the account's own catalogue, each name sealed under its account key."""
from collections import Counter

from . import bodies as B
from .entities import Label
from .keystate import blob_header
from .vault import account_key
from .wire import AUTH_ANY, HttpError, Response

CREATE = (("encryptedContent", B.BASE64, B.REQUIRED), ("id", B.NEW_ID, B.REQUIRED))
RENAME = (("encryptedContent", B.BASE64, B.REQUIRED),)
MERGE = (("targetLabelId", B.ID, B.REQUIRED),)


def register(router):
    router.add("GET", "/api/labels/", AUTH_ANY)(list_labels)
    router.add("POST", "/api/labels/", AUTH_ANY)(create_label)
    router.add("PUT", "/api/labels/{id}", AUTH_ANY)(rename_label)
    router.add("DELETE", "/api/labels/{id}", AUTH_ANY)(delete_label)
    router.add("POST", "/api/labels/{id}/merge", AUTH_ANY)(merge_label)


def label_counts(state) -> Counter:
    """How many tasks carry each label, counted in one pass over the tasks."""
    return Counter(label_id for task in state.tasks.values() if not task.raw for label_id in task.label_ids)


def label_record(label, counts) -> dict:
    return {"id": label.id, "encryptedContent": label.sealed_name, "taskCount": counts.get(label.id, 0)}


def own_label(state, req, label_id) -> Label:
    label = state.labels.get(label_id)
    if label is None or label.owner_id != req.principal.account.id:
        raise HttpError(404, f"label {label_id} not found")
    return label


def accept_name(state, req, label_id, text) -> str:
    header = blob_header(text)
    if header is None or header[0] != 2:
        raise HttpError(400, "encryptedContent of a personal label must be sealed under the account key (scheme 2)")
    account = req.principal.account
    state.vault.open_content(req, "encryptedContent", text, f"label:{label_id}", account, account_key(account))
    return text


def list_labels(app, req):
    state = app.state
    with state.lock:
        counts = label_counts(state)
        owner = req.principal.account.id
        return Response.json([label_record(label, counts) for label in state.labels.values()
                              if label.owner_id == owner])


def create_label(app, req):
    values = B.read(req.json_body(), CREATE)
    state = app.state
    with state.lock:
        if values["id"] in state.labels or values["id"] in state.org_labels:
            raise HttpError(409, f"label {values['id']} exists")
        sealed = accept_name(state, req, values["id"], values["encryptedContent"])
        label = Label(req.principal.account.id, values["id"], sealed)
        state.labels[label.id] = label
        return Response.json(label_record(label, {}), status=201)


def rename_label(app, req):
    body = req.json_body()
    if isinstance(body, dict) and "id" in body:
        raise HttpError(400, "the label's id is in the path; a rename carries none")
    values = B.read(body, RENAME)
    state = app.state
    with state.lock:
        label = own_label(state, req, req.params["id"])
        label.sealed_name = accept_name(state, req, label.id, values["encryptedContent"])
        return Response.json(label_record(label, label_counts(state)))


def drop_label(state, label_id, replacement=None):
    """Takes a label off every task, putting the replacement in its place when given."""
    for task in state.tasks.values():
        if label_id in task.label_ids:
            ids = [replacement if i == label_id else i for i in task.label_ids if replacement or i != label_id]
            task.label_ids = list(dict.fromkeys(ids))


def delete_label(app, req):
    state = app.state
    with state.lock:
        label = own_label(state, req, req.params["id"])
        drop_label(state, label.id)
        del state.labels[label.id]
        return Response.empty()


def merge_label(app, req):
    """The source's tasks pass to the target, then the source goes; answers the target."""
    values = B.read(req.json_body(), MERGE)
    state = app.state
    with state.lock:
        source = own_label(state, req, req.params["id"])
        if values["targetLabelId"] == source.id:
            raise HttpError(400, "a label cannot be merged into itself")
        target = own_label(state, req, values["targetLabelId"])
        drop_label(state, source.id, target.id)
        del state.labels[source.id]
        return Response.json(label_record(target, label_counts(state)))
