"""The labels a task may carry, by its project: personal labels in a personal project;
labels of the organization's catalogue in an organization project, each with a projection
at the project's current key epoch, which the writer introduces when it is missing."""
from . import bodies as B
from .keystate import blob_header, current_epoch
from .org_labels import projection_binding
from .vault import resource_key
from .wire import HttpError

INTRODUCTION = (("labelId", B.ID, B.REQUIRED), ("keyEpoch", B.I32, B.REQUIRED),
                ("encryptedContent", B.BASE64, B.REQUIRED),
                ("expectedCanonicalEncryptedContent", B.BASE64, B.REQUIRED))


def accept(state, req, project, label_ids, introductions=(), field="introductions", needing=None):
    """Checks the label ids of a task in the project and stores the projections that the
    introductions bring. `needing` names the labels that must have a projection at the current
    epoch (all of them unless given: an update needs it only for the labels it adds)."""
    if project is None or project.org_id is None:
        unknown = [i for i in label_ids if i not in state.labels]
        if unknown:
            raise HttpError(400, f"unknown labels: {', '.join(unknown)}")
        if introductions:
            raise HttpError(400, f"{field} are only for tasks of organization projects")
        return
    strangers = [i for i in label_ids
                 if i not in state.org_labels or state.org_labels[i].org_id != project.org_id]
    if strangers:
        raise HttpError(400, f"not labels of organization {project.org_id}: {', '.join(strangers)}")
    epoch = current_epoch(state, project.resource_id) if project.resource_id else None
    made = dict(introduce(state, req, project, epoch, item, label_ids, f"{field}[{i}]")
                for i, item in enumerate(B.read_items(list(introductions), INTRODUCTION, field)))
    needing = label_ids if needing is None else needing
    missing = [i for i in needing if (project.id, i, epoch) not in state.projections and
               (project.id, i, epoch) not in made]
    if missing:
        raise HttpError(409, f"labels without a projection in project {project.id} at key epoch {epoch}: "
                             f"{', '.join(missing)}; introduce them with the task's labels")
    for key, sealed in made.items():
        state.projections.setdefault(key, sealed)


def introduce(state, req, project, epoch, item, label_ids, field):
    label_id = item["labelId"]
    if label_id not in label_ids:
        raise HttpError(400, f"{field} introduces label {label_id}, which the task is not given")
    if epoch is None or item["keyEpoch"] != epoch:
        raise HttpError(409, f"{field}: key epoch {item['keyEpoch']} is not the current epoch {epoch} "
                             f"of project {project.id}")
    label = state.org_labels[label_id]
    if item["expectedCanonicalEncryptedContent"] != label.sealed:
        raise HttpError(409, f"{field}: the catalogue entry of label {label_id} has changed since it was read")
    if blob_header(item["encryptedContent"]) != (3, epoch):
        raise HttpError(400, f"{field}.encryptedContent must be a sealed blob of scheme 3 at key epoch {epoch}")
    state.vault.open_content(req, f"{field}.encryptedContent", item["encryptedContent"],
                             projection_binding(project.org_id, project.id, label_id), req.principal.account,
                             resource_key(project.resource_id, epoch))
    return (project.id, label_id, epoch), item["encryptedContent"]
