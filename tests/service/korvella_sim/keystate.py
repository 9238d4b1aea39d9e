"""Which key a task's content is under, as the service tracks it from plaintext metadata:
the resource ids, key epochs and wraps clients report. Nothing here holds a key."""
from . import crypto
from .entities import Resource


def resource_epochs(state, resource_id) -> set:
    """Every epoch the service holds a door to for a resource: the owner's wraps, the
    members' sealed keys, and the wraps of it as a child under any parent."""
    epochs = set()
    resource = state.resources.get(resource_id)
    if resource is not None:
        epochs |= resource.epochs
    for parent in state.resources.values():
        for wrap in parent.wraps_of(resource_id):
            epoch = wrap.get("childKeyEpoch")
            epochs.add(wrap["parentKeyEpoch"] if epoch is None else epoch)
    return epochs


def current_epoch(state, resource_id):
    return max(resource_epochs(state, resource_id), default=None)


def canonical(state, task):
    """(resource id, current epoch) whose key seals the task's content; None for a private
    task; the epoch is None for a task that waits for its leaf key."""
    if task.resource_id is None:
        return None
    return task.resource_id, current_epoch(state, task.resource_id)


def ensure_resource(state, resource_id, kind, owner_id) -> Resource:
    resource = state.resources.get(resource_id)
    if resource is None:
        resource = Resource(resource_id, kind, owner_id)
        state.resources[resource_id] = resource
    return resource


def blob_header(text):
    """(scheme, epoch) of a base64 sealed blob as the service can read it, or None."""
    try:
        return crypto.blob_header(crypto.unb64(text))
    except ValueError:
        return None
