"""An organization's label catalogue and its projections into organization projects.

A catalogue entry is sealed under the organization content key at the organization's key
epoch; a projection is the same label sealed under one project's key at that project's
epoch, so that members holding the project key read it. Only admins write the catalogue."""
from . import bodies as B
from .access import Viewer
from .ids import now_text
from .keystate import blob_header, current_epoch
from .labels import label_counts
from .organizations import content_key_id, member_org
from .vault import resource_key
from .wire import AUTH_ANY, HttpError, Response

WRITE = (("encryptedContent", B.BASE64, B.REQUIRED), ("orgKeyEpoch", B.I32, B.REQUIRED),
         ("projections", B.OBJECTS, B.REQUIRED), ("id", B.NEW_ID))
PROJECTION = (("projectId", B.ID, B.REQUIRED), ("keyEpoch", B.I32, B.REQUIRED),
              ("encryptedContent", B.BASE64, B.REQUIRED))


class OrgLabel:
    def __init__(self, org_id, label_id, epoch, sealed):
        self.id = label_id
        self.org_id = org_id
        self.epoch = epoch
        self.sealed = sealed
        self.created_at = now_text()


def catalogue_binding(org_id, label_id) -> str:
    return f"orglabel:{org_id}:{label_id}"


def projection_binding(org_id, project_id, label_id) -> str:
    return f"orglabelprojection:{org_id}:{project_id}:{label_id}"


def org_label_record(state, label, counts) -> dict:
    projections = sum(1 for key in state.projections if key[1] == label.id)
    return {"id": label.id, "orgId": label.org_id, "orgKeyEpoch": label.epoch, "encryptedContent": label.sealed,
            "taskCount": counts.get(label.id, 0), "projectionCount": projections}


def projection_record(key, sealed) -> dict:
    project_id, label_id, epoch = key
    return {"id": label_id, "projectId": project_id, "keyEpoch": epoch, "encryptedContent": sealed}


def projected_projects(state, label_id) -> set:
    """The projects that show the label: those holding a projection of it at any epoch."""
    return {key[0] for key in state.projections if key[1] == label_id and key[0] in state.projects}


def check_scheme3(text, field, epoch):
    header = blob_header(text)
    if header is None or header != (3, epoch):
        raise HttpError(400, f"{field} must be a sealed blob of scheme 3 at key epoch {epoch}")


def accept_projection(state, req, org, label_id, item, field) -> tuple:
    """Checks one projection of the label into an organization project; opens it into the ledger."""
    project = state.projects.get(item["projectId"])
    if project is None or project.org_id != org.id:
        raise HttpError(400, f"{field}: project {item['projectId']} is not a project of organization {org.id}")
    current = current_epoch(state, project.resource_id) if project.resource_id else None
    if current is None:
        raise HttpError(409, f"{field}: project {project.id} has no project key")
    if item["keyEpoch"] != current:
        raise HttpError(409, f"{field}: key epoch {item['keyEpoch']} is not the current epoch {current} "
                             f"of project {project.id}")
    check_scheme3(item["encryptedContent"], f"{field}.encryptedContent", current)
    state.vault.open_content(req, f"{field}.encryptedContent", item["encryptedContent"],
                             projection_binding(org.id, project.id, label_id), req.principal.account,
                             resource_key(project.resource_id, current))
    return (project.id, label_id, current), item["encryptedContent"]


def register(router):
    router.add("GET", "/api/orgs/{id}/labels", AUTH_ANY)(list_org_labels)
    router.add("POST", "/api/orgs/{id}/labels", AUTH_ANY)(create_org_label)
    router.add("PUT", "/api/orgs/{id}/labels/{labelId}", AUTH_ANY)(update_org_label)
    router.add("DELETE", "/api/orgs/{id}/labels/{labelId}", AUTH_ANY)(delete_org_label)
    router.add("GET", "/api/projects/{id}/labels", AUTH_ANY)(list_project_labels)


def admin_org(state, req):
    org = member_org(state, req.principal, req.params["id"])
    if not org.is_admin(req.principal.account.id):
        raise HttpError(403, "only an admin of the organization writes its label catalogue")
    return org


def catalogue_label(state, org, label_id) -> OrgLabel:
    label = state.org_labels.get(label_id)
    if label is None or label.org_id != org.id:
        raise HttpError(404, f"label {label_id} is not in the catalogue of organization {org.id}")
    return label


def list_org_labels(app, req):
    state = app.state
    with state.lock:
        org = member_org(state, req.principal, req.params["id"])
        counts = label_counts(state)
        return Response.json([org_label_record(state, label, counts) for label in state.org_labels.values()
                              if label.org_id == org.id])


def write_label(state, req, org, label_id, values) -> OrgLabel:
    """Checks a catalogue write in full, then stores the entry and its projections."""
    epoch = values["orgKeyEpoch"]
    if epoch != org.current_epoch:
        raise HttpError(409, f"orgKeyEpoch {epoch} is not the organization's current key epoch {org.current_epoch}")
    check_scheme3(values["encryptedContent"], "encryptedContent", epoch)
    items = B.read_items(values["projections"], PROJECTION, "projections")
    projects = [item["projectId"] for item in items]
    if len(set(projects)) != len(projects):
        raise HttpError(400, "projections names a project twice")
    made = [accept_projection(state, req, org, label_id, item, f"projections[{i}]") for i, item in enumerate(items)]
    state.vault.open_content(req, "encryptedContent", values["encryptedContent"], catalogue_binding(org.id, label_id),
                             req.principal.account, resource_key(content_key_id(org.id), epoch))
    label = state.org_labels.get(label_id) or OrgLabel(org.id, label_id, epoch, None)
    label.epoch, label.sealed = epoch, values["encryptedContent"]
    state.org_labels[label_id] = label
    state.projections.update(made)
    return label


def create_org_label(app, req):
    values = B.read(req.json_body(), WRITE)
    if "id" not in values:
        raise HttpError(400, "a new organization label needs its id")
    state = app.state
    with state.lock:
        org = admin_org(state, req)
        if values["id"] in state.org_labels or values["id"] in state.labels:
            raise HttpError(409, f"label {values['id']} exists")
        label = write_label(state, req, org, values["id"], values)
        return Response.json(org_label_record(state, label, label_counts(state)), status=201)


def update_org_label(app, req):
    """A renamed entry comes with a new projection for every project that shows the label."""
    values = B.read(req.json_body(), WRITE)
    if "id" in values:
        raise HttpError(400, "the label's id is in the path; the body of an update carries none")
    state = app.state
    with state.lock:
        org = admin_org(state, req)
        label = catalogue_label(state, org, req.params["labelId"])
        given = {item.get("projectId") for item in values["projections"] if isinstance(item, dict)}
        missing = sorted(projected_projects(state, label.id) - given)
        if missing:
            raise HttpError(409, f"the projections must cover every project that shows label {label.id}; "
                                 f"missing: {', '.join(missing)}")
        label = write_label(state, req, org, label.id, values)
        return Response.json(org_label_record(state, label, label_counts(state)))


def delete_org_label(app, req):
    state = app.state
    with state.lock:
        org = admin_org(state, req)
        label = catalogue_label(state, org, req.params["labelId"])
        del state.org_labels[label.id]
        for key in [k for k in state.projections if k[1] == label.id]:
            del state.projections[key]
        for task in state.tasks.values():
            if label.id in task.label_ids:
                task.label_ids = [i for i in task.label_ids if i != label.id]
        return Response.empty()


def list_project_labels(app, req):
    """The projections of a project at its current key epoch; with includeHistory=true also
    those of earlier epochs. A project outside an organization has none."""
    history = req.query_param("includeHistory")
    if history not in (None, "true"):
        raise HttpError(400, "includeHistory must be true when given")
    state = app.state
    with state.lock:
        project = state.projects.get(req.params["id"])
        if project is None or not Viewer(state, req.principal).sees_project(project):
            raise HttpError(404, f"project {req.params['id']} not found")
        current = current_epoch(state, project.resource_id) if project.resource_id else None
        rows = [projection_record(key, sealed) for key, sealed in state.projections.items()
                if key[0] == project.id and (history or key[2] == current)]
        return Response.json(rows)
