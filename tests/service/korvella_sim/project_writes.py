"""Writing projects: create, update, delete, reorder and the re-key of a shared project's
names. A project's names are sealed by the client; the service checks the plaintext header
of each sealed value against the key the project's place requires and keeps the text."""
from . import bodies as B
from .access import OWNER, Viewer
from .entities import Project
from .keystate import blob_header, current_epoch
from .projects import next_sort_order, project_record
from .vault import account_key, resource_key
from .wire import AUTH_ANY, HttpError, Response

ENTRY = (("id", B.NEW_ID, B.REQUIRED), ("encryptedContent", B.BASE64, B.REQUIRED))
EXISTING_ENTRY = (("id", B.ID, B.REQUIRED), ("encryptedContent", B.BASE64, B.REQUIRED))
CREATE = (
    ("id", B.NEW_ID, B.REQUIRED), ("encryptedContent", B.BASE64, B.REQUIRED), ("encryptedSections", B.OBJECTS),
    ("taskKeysEnabled", B.BOOL), ("encryptedTaskKeyPrefix", B.BASE64),
)
UPDATE = (("encryptedContent", B.BASE64, B.REQUIRED), ("taskKeysEnabled", B.BOOL),
          ("encryptedTaskKeyPrefix", B.BASE64))
REKEY = (("encryptedContent", B.BASE64, B.REQUIRED), ("encryptedSections", B.OBJECTS, B.REQUIRED),
         ("encryptedTaskKeyPrefix", B.BASE64, B.PRESENT))
REORDER = (("orderedProjectIds", B.IDS, B.REQUIRED),)


def register(router):
    router.add("POST", "/api/projects/", AUTH_ANY)(create_project)
    router.add("POST", "/api/projects/reorder", AUTH_ANY)(reorder_projects)
    router.add("PUT", "/api/projects/{id}", AUTH_ANY)(update_project)
    router.add("DELETE", "/api/projects/{id}", AUTH_ANY)(delete_project)
    router.add("POST", "/api/projects/{id}/rekey", AUTH_ANY)(rekey_project)


# -- what every project write shares ---------------------------------------------------------------

def visible_project(state, viewer, project_id) -> Project:
    project = state.projects.get(project_id)
    if project is None or not viewer.sees_project(project):
        raise HttpError(404, f"project {project_id} not found")
    return project


def owned_project(state, viewer, project_id) -> Project:
    project = visible_project(state, viewer, project_id)
    if viewer.project_role(project.id) != OWNER:
        raise HttpError(403, f"only the owner of project {project_id} may change it")
    return project


def project_key_domain(state, project):
    """(resource id, current epoch) whose key seals the project's names; None for a private
    project, whose names are sealed under the owner's account key."""
    if project.resource_id is None:
        return None
    return project.resource_id, current_epoch(state, project.resource_id)


def check_header(text, field, domain):
    """The plaintext header of a new sealed name against the project's key: scheme 2 for a
    private project, scheme 3 at the current epoch for a shared one."""
    header = blob_header(text)
    if header is None:
        raise HttpError(400, f"{field} is not a sealed blob")
    scheme, epoch = header
    if domain is None:
        if scheme != 2:
            raise HttpError(400, f"{field} of a private project must be sealed under the account key "
                                 f"(scheme 2), not scheme {scheme}")
        return
    resource_id, current = domain
    if scheme != 3:
        raise HttpError(400, f"{field} of a shared project must be sealed under its project key "
                             f"(scheme 3), not scheme {scheme}")
    if epoch != current:
        raise HttpError(409, f"{field} is sealed at key epoch {epoch}, but the current epoch of "
                             f"project key {resource_id} is {current}")


def accept_name(state, req, project, text, field, binding, domain="same"):
    """Checks one sealed name of the project and opens it into the ledger."""
    domain = project_key_domain(state, project) if domain == "same" else domain
    check_header(text, field, domain)
    expect = account_key(req.principal.account) if domain is None else resource_key(*domain)
    state.vault.open_content(req, field, text, binding, req.principal.account, expect)
    return text


def answer(project, status=200) -> Response:
    return Response.json(project_record(project), status=status)


# -- create and update ---------------------------------------------------------------------------

def create_project(app, req):
    values = B.read(req.json_body(), CREATE)
    state = app.state
    with state.lock:
        existing = state.projects.get(values["id"])
        if existing is not None:
            # The very same request again (a repeat after a lost answer) gets the project it made.
            if getattr(existing, "creation_body", None) == req.body:
                return answer(existing, 201)
            raise HttpError(409, f"project {values['id']} exists")
        sections = B.read_items(values.get("encryptedSections", []), ENTRY, "encryptedSections")
        ids = [s["id"] for s in sections]
        if len(set(ids)) != len(ids):
            raise HttpError(400, "encryptedSections names a section id twice")
        check_prefix_pair(values)
        account = req.principal.account
        project = Project(account.id, values["id"])
        accept_name(state, req, project, values["encryptedContent"], "encryptedContent", f"project:{project.id}")
        for i, section in enumerate(sections):
            accept_name(state, req, project, section["encryptedContent"], f"encryptedSections[{i}].encryptedContent",
                        f"section:{section['id']}")
        if values.get("taskKeysEnabled"):
            project.task_key_prefix = accept_name(state, req, project, values["encryptedTaskKeyPrefix"],
                                                  "encryptedTaskKeyPrefix", f"projecttaskkeyprefix:{project.id}")
        project.sealed_name = values["encryptedContent"]
        project.sections = [{"id": s["id"], "encryptedContent": s["encryptedContent"]} for s in sections]
        project.sort_order = next_sort_order(state, account.id)
        project.creation_body = req.body
        state.projects[project.id] = project
        return answer(project, 201)


def check_prefix_pair(values):
    """taskKeysEnabled true comes with the sealed prefix, and the prefix only with it."""
    enabled, prefix = values.get("taskKeysEnabled"), values.get("encryptedTaskKeyPrefix")
    if enabled and prefix is None:
        raise HttpError(400, "taskKeysEnabled true needs encryptedTaskKeyPrefix")
    if prefix is not None and not enabled:
        raise HttpError(400, "encryptedTaskKeyPrefix is sent only with taskKeysEnabled true")


def update_project(app, req):
    values = B.read(req.json_body(), UPDATE)
    check_prefix_pair(values)
    state = app.state
    with state.lock:
        project = owned_project(state, Viewer(state, req.principal), req.params["id"])
        if project.resource_id is not None:
            raise HttpError(409, f"project {project.id} is shared: its names are sealed under its project key "
                                 "and change only through its re-key")
        project.sealed_name = accept_name(state, req, project, values["encryptedContent"], "encryptedContent",
                                          f"project:{project.id}")
        if values.get("taskKeysEnabled"):
            project.task_key_prefix = accept_name(state, req, project, values["encryptedTaskKeyPrefix"],
                                                  "encryptedTaskKeyPrefix", f"projecttaskkeyprefix:{project.id}")
        elif values.get("taskKeysEnabled") is False:
            project.task_key_prefix = None
        return answer(project)


def rekey_project(app, req):
    """A shared project's names sealed again under its project key at the current epoch:
    the content, every section (all of them, none added or left out) and the prefix."""
    values = B.read(req.json_body(), REKEY)
    state = app.state
    with state.lock:
        project = owned_project(state, Viewer(state, req.principal), req.params["id"])
        if project.resource_id is None:
            raise HttpError(409, f"project {project.id} is not shared; its names stay under the account key")
        sections = B.read_items(values["encryptedSections"], EXISTING_ENTRY, "encryptedSections")
        if sorted(s["id"] for s in sections) != sorted(s["id"] for s in project.sections):
            raise HttpError(409, "encryptedSections must hold every section of the project, once")
        prefix = values.get("encryptedTaskKeyPrefix")
        if (prefix is None) != (project.task_key_prefix is None):
            raise HttpError(409, "encryptedTaskKeyPrefix must be sent exactly when the project has a prefix")
        project.sealed_name = accept_name(state, req, project, values["encryptedContent"], "encryptedContent",
                                          f"project:{project.id}")
        order = {s["id"]: i for i, s in enumerate(project.sections)}
        for i, section in enumerate(sections):
            accept_name(state, req, project, section["encryptedContent"], f"encryptedSections[{i}].encryptedContent",
                        f"section:{section['id']}")
            project.sections[order[section["id"]]]["encryptedContent"] = section["encryptedContent"]
        if prefix is not None:
            project.task_key_prefix = accept_name(state, req, project, prefix, "encryptedTaskKeyPrefix",
                                                  f"projecttaskkeyprefix:{project.id}")
        return Response.empty()


# -- delete and reorder --------------------------------------------------------------------------

def delete_project(app, req):
    """Removes a project; its tasks move to the owner's Inbox, out of any section or state."""
    state = app.state
    with state.lock:
        project = owned_project(state, Viewer(state, req.principal), req.params["id"])
        owner = state.account_by_id(project.owner_id)
        if project.id == owner.inbox_project_id:
            raise HttpError(409, "the Inbox cannot be deleted")
        for task in state.tasks.values():
            if task.project_id == project.id:
                task.fields.update(projectId=owner.inbox_project_id, projectSectionId=None, workflowStateId=None)
        for key in [k for k in state.projections if k[0] == project.id]:
            del state.projections[key]
        del state.projects[project.id]
        return Response.empty()


def reorder_projects(app, req):
    """The named projects of the account first, in the given order, then its other projects
    in their prior order. The Inbox stays first and projects of other owners keep their place."""
    values = B.read(req.json_body(), REORDER)
    ids = values["orderedProjectIds"]
    if len(set(ids)) != len(ids):
        raise HttpError(400, "orderedProjectIds names a project twice")
    state = app.state
    with state.lock:
        viewer = Viewer(state, req.principal)
        for project_id in ids:
            visible_project(state, viewer, project_id)
        account = req.principal.account
        own = sorted((p for p in state.projects.values()
                      if p.owner_id == account.id and p.id != account.inbox_project_id),
                     key=lambda p: (p.sort_order, p.id))
        named = [state.projects[i] for i in ids if state.projects[i] in own]
        ordered = named + [p for p in own if p not in named]
        for position, project in enumerate(ordered, start=1):
            project.sort_order = position
        return Response.empty()
